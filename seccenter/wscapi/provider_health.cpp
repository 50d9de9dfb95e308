#include "provider_health.h"

#include <system_error>

#include "common/public_view.h"
#include "common/store.h"
#include "common/windows_version.h"

namespace seccenter {

namespace {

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

WSC_SECURITY_PROVIDER_HEALTH product_health(const public_product& product) {
    if (product.state == WSC_SECURITY_PRODUCT_STATE_SNOOZED)
        return WSC_SECURITY_PROVIDER_HEALTH_SNOOZE;
    if (product.state != WSC_SECURITY_PRODUCT_STATE_ON)
        return WSC_SECURITY_PROVIDER_HEALTH_POOR;
    if (product.kind != product_kind::fw && !product.signatures_up_to_date)
        return WSC_SECURITY_PROVIDER_HEALTH_POOR;
    return WSC_SECURITY_PROVIDER_HEALTH_GOOD;
}

// From Windows 10 1607 on Security Center tracks the antivirus but no longer the antispyware.
bool antispyware_tracked() {
    return !windows_10_build_at_least(14393);
}

WSC_SECURITY_PROVIDER_HEALTH kind_health(product_kind kind) {
    if (kind == product_kind::as && !antispyware_tracked())
        return WSC_SECURITY_PROVIDER_HEALTH_NOTMONITORED;
    // What cannot be detected counts as poor.
    WSC_SECURITY_PROVIDER_HEALTH best = WSC_SECURITY_PROVIDER_HEALTH_POOR;
    for (const public_product& product : published_products(kind)) {
        const WSC_SECURITY_PROVIDER_HEALTH one = product_health(product);
        if (severity(one) < severity(best))
            best = one;
    }
    return best;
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

}  // namespace

WSC_SECURITY_PROVIDER_HEALTH providers_health(DWORD providers) {
    struct category {
        DWORD bit;
        const wchar_t* setting;  // null for a provider kind
        product_kind kind;
    };
    static constexpr category categories[] = {
        {WSC_SECURITY_PROVIDER_FIREWALL, nullptr, product_kind::fw},
        {WSC_SECURITY_PROVIDER_AUTOUPDATE_SETTINGS, L"AutoUpdateSettings", {}},
        {WSC_SECURITY_PROVIDER_ANTIVIRUS, nullptr, product_kind::av},
        {WSC_SECURITY_PROVIDER_ANTISPYWARE, nullptr, product_kind::as},
        {WSC_SECURITY_PROVIDER_INTERNET_SETTINGS, L"InternetSettings", {}},
        {WSC_SECURITY_PROVIDER_USER_ACCOUNT_CONTROL, L"UserAccountControl", {}},
        {WSC_SECURITY_PROVIDER_SERVICE, L"Service", {}},
    };
    WSC_SECURITY_PROVIDER_HEALTH worst = WSC_SECURITY_PROVIDER_HEALTH_GOOD;
    for (const category& c : categories) {
        if ((providers & c.bit) == 0)
            continue;
        // An untracked category asked alone is not monitored; in a combination (ALL above all) it is
        // left out, so that what is tracked decides.
        if (c.bit == WSC_SECURITY_PROVIDER_ANTISPYWARE && providers != c.bit && !antispyware_tracked())
            continue;
        const WSC_SECURITY_PROVIDER_HEALTH one =
            c.setting ? configured_health(c.setting) : kind_health(c.kind);
        if (severity(one) > severity(worst))
            worst = one;
    }
    return worst;
}

}  // namespace seccenter
