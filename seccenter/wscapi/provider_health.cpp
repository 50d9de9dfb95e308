/*
 * Works out one health value for a set of provider bits. providers_health walks a table of
 * categories, gets each requested one from the provider store or from a configured registry value,
 * and keeps the worst by the ranking in severity. Nothing is cached, so each call reads the
 * current state, and a failed registry read leaves as an exception.
 */
#include "provider_health.h"

#include <system_error>

#include "common/store.h"

namespace seccenter {

namespace {

// The order of the tests matters: snoozed must be picked out before the test for on, which turns
// every other state into poor.
WSC_SECURITY_PROVIDER_HEALTH provider_health(product_kind kind) {
    const auto record = read_provider(kind);
    if (!record)
        return WSC_SECURITY_PROVIDER_HEALTH_NOTMONITORED;
    if (!record->state)
        return WSC_SECURITY_PROVIDER_HEALTH_POOR;
    if (*record->state == WSC_SECURITY_PRODUCT_STATE_SNOOZED)
        return WSC_SECURITY_PROVIDER_HEALTH_SNOOZE;
    if (*record->state != WSC_SECURITY_PRODUCT_STATE_ON)
        return WSC_SECURITY_PROVIDER_HEALTH_POOR;
    // Signatures that were never reported count as 0, out of date, so an antivirus that is on but
    // silent about them is poor. A firewall skips this test.
    if (kind != product_kind::fw && record->signatures_up_to_date.value_or(0) == 0)
        return WSC_SECURITY_PROVIDER_HEALTH_POOR;
    return WSC_SECURITY_PROVIDER_HEALTH_GOOD;
}

// A category Security Center watches itself: good unless the prefix configured another health.
WSC_SECURITY_PROVIDER_HEALTH configured_health(const wchar_t* name) {
    DWORD value = 0, size = sizeof(value);
    const std::wstring key = std::wstring(store_key_path) + L"\\Health";
    const LSTATUS status =
        RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    // A missing key and a missing value both give ERROR_FILE_NOT_FOUND. A number above SNOOZE, the
    // highest health value, also counts as good.
    if (status == ERROR_FILE_NOT_FOUND || value > WSC_SECURITY_PROVIDER_HEALTH_SNOOZE)
        return WSC_SECURITY_PROVIDER_HEALTH_GOOD;
    if (status != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(status), std::system_category(), "RegGetValueW");
    return static_cast<WSC_SECURITY_PROVIDER_HEALTH>(value);
}

// The enum's own numbers cannot be compared for this: there SNOOZE is above POOR, while here poor
// ranks worst.
int severity(WSC_SECURITY_PROVIDER_HEALTH health) {
    switch (health) {
        case WSC_SECURITY_PROVIDER_HEALTH_GOOD:
            return 0;
        case WSC_SECURITY_PROVIDER_HEALTH_NOTMONITORED:
            return 1;
        case WSC_SECURITY_PROVIDER_HEALTH_SNOOZE:
            return 2;
        default:
            return 3;
    }
}

}  // namespace

WSC_SECURITY_PROVIDER_HEALTH providers_health(DWORD providers) {
    struct category {
        DWORD bit;
        const wchar_t* setting;  // null for a provider kind
        product_kind kind;
    };
    // The setting decides which reader is used. Rows that have one leave kind at its default,
    // which is then never read.
    static constexpr category categories[] = {
        {WSC_SECURITY_PROVIDER_FIREWALL, nullptr, product_kind::fw},
        {WSC_SECURITY_PROVIDER_AUTOUPDATE_SETTINGS, L"AutoUpdateSettings", {}},
        {WSC_SECURITY_PROVIDER_ANTIVIRUS, nullptr, product_kind::av},
        {WSC_SECURITY_PROVIDER_ANTISPYWARE, nullptr, product_kind::as},
        {WSC_SECURITY_PROVIDER_INTERNET_SETTINGS, L"InternetSettings", {}},
        {WSC_SECURITY_PROVIDER_USER_ACCOUNT_CONTROL, L"UserAccountControl", {}},
        {WSC_SECURITY_PROVIDER_SERVICE, L"Service", {}},
    };
    // Starting from good means that a mask of 0, or one with only unlisted bits, answers good.
    WSC_SECURITY_PROVIDER_HEALTH worst = WSC_SECURITY_PROVIDER_HEALTH_GOOD;
    for (const category& c : categories) {
        if ((providers & c.bit) == 0)
            continue;
        const WSC_SECURITY_PROVIDER_HEALTH one =
            c.setting ? configured_health(c.setting) : provider_health(c.kind);
        // With the firewall snoozed (2) and the antivirus not monitored (1), the answer stays
        // snoozed.
        if (severity(one) > severity(worst))
            worst = one;
    }
    return worst;
}

}  // namespace seccenter
