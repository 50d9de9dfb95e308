// wscapi.dll as Windows has it: change notifications of the Security Center and the health of its
// providers. Every export catches everything: no exception leaves the module.
#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "change_subscription.h"
#include "common/journal.h"
#include "common/service_control.h"
#include "common/store.h"
#include "common/text.h"
#include "wsc_isv.h"

namespace {

using seccenter::change_subscription;

std::mutex subscriptions_lock;
std::map<HANDLE, std::unique_ptr<change_subscription>> subscriptions;

void journal(const wchar_t* method, const std::wstring& arguments, HRESULT result) noexcept {
    try {
        seccenter::journal_call(L"wscapi", method, arguments, result);
    } catch (...) {
        // The journal never changes an answer.
    }
}

HRESULT from_exception() noexcept {
    try {
        throw;
    } catch (const std::system_error& e) {
        return HRESULT_FROM_WIN32(static_cast<DWORD>(e.code().value()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The health of one provider: good when on (for the antivirus with current signatures), snoozed when
// snoozed, poor otherwise (off, expired, nothing reported or not registered).
WSC_SECURITY_PROVIDER_HEALTH provider_health(seccenter::product_kind kind) {
    const auto record = seccenter::read_provider(kind);
    if (!record || !record->state)
        return WSC_SECURITY_PROVIDER_HEALTH_POOR;
    if (*record->state == WSC_SECURITY_PRODUCT_STATE_SNOOZED)
        return WSC_SECURITY_PROVIDER_HEALTH_SNOOZE;
    if (*record->state != WSC_SECURITY_PRODUCT_STATE_ON)
        return WSC_SECURITY_PROVIDER_HEALTH_POOR;
    if (kind == seccenter::product_kind::av && record->signatures_up_to_date.value_or(0) == 0)
        return WSC_SECURITY_PROVIDER_HEALTH_POOR;
    return WSC_SECURITY_PROVIDER_HEALTH_GOOD;
}

int severity(WSC_SECURITY_PROVIDER_HEALTH health) {
    switch (health) {
        case WSC_SECURITY_PROVIDER_HEALTH_GOOD:
            return 0;
        case WSC_SECURITY_PROVIDER_HEALTH_SNOOZE:
            return 1;
        default:
            return 2;
    }
}

}  // namespace

extern "C" {

HRESULT WINAPI WscRegisterForChanges(LPVOID reserved, PHANDLE registration, LPTHREAD_START_ROUTINE callback,
                                     PVOID context) {
    HRESULT result = S_OK;
    try {
        if (reserved || !registration || !callback) {
            result = E_INVALIDARG;
        } else {
            auto subscription = std::make_unique<change_subscription>(callback, context);
            const HANDLE handle = reinterpret_cast<HANDLE>(subscription.get());
            const std::lock_guard lock(subscriptions_lock);
            subscriptions.emplace(handle, std::move(subscription));
            *registration = handle;
        }
    } catch (...) {
        result = from_exception();
    }
    journal(L"WscRegisterForChanges", seccenter::format(L"callback=%p, context=%p", callback, context),
            result);
    return result;
}

HRESULT WINAPI WscUnRegisterChanges(HANDLE registration) {
    HRESULT result = S_OK;
    try {
        std::unique_ptr<change_subscription> subscription;
        {
            const std::lock_guard lock(subscriptions_lock);
            const auto found = subscriptions.find(registration);
            if (found != subscriptions.end()) {
                subscription = std::move(found->second);
                subscriptions.erase(found);
            }
        }
        if (!subscription)
            result = E_INVALIDARG;
        else if (!subscription->stop())
            static_cast<void>(subscription.release());  // its own thread ends it after the callback returns
    } catch (...) {
        result = from_exception();
    }
    journal(L"WscUnRegisterChanges", seccenter::format(L"registration=%p", registration), result);
    return result;
}

HRESULT WINAPI WscGetSecurityProviderHealth(DWORD providers, WSC_SECURITY_PROVIDER_HEALTH* health) {
    constexpr DWORD known =
        WSC_SECURITY_PROVIDER_FIREWALL | WSC_SECURITY_PROVIDER_ANTIVIRUS | WSC_SECURITY_PROVIDER_ANTISPYWARE;
    HRESULT result = S_OK;
    WSC_SECURITY_PROVIDER_HEALTH answer = WSC_SECURITY_PROVIDER_HEALTH_GOOD;
    try {
        if (!health) {
            result = E_POINTER;
        } else if (providers == 0 || (providers & ~known) != 0) {
            result = E_INVALIDARG;
        } else if (!seccenter::service_running()) {
            answer = WSC_SECURITY_PROVIDER_HEALTH_NOTMONITORED;
        } else {
            const std::pair<DWORD, seccenter::product_kind> kinds[] = {
                {WSC_SECURITY_PROVIDER_FIREWALL, seccenter::product_kind::fw},
                {WSC_SECURITY_PROVIDER_ANTIVIRUS, seccenter::product_kind::av},
                {WSC_SECURITY_PROVIDER_ANTISPYWARE, seccenter::product_kind::as}};
            for (const auto& [bit, kind] : kinds) {
                if ((providers & bit) == 0)
                    continue;
                const WSC_SECURITY_PROVIDER_HEALTH one = provider_health(kind);
                if (severity(one) > severity(answer))
                    answer = one;
            }
        }
        if (SUCCEEDED(result))
            *health = answer;
    } catch (...) {
        result = from_exception();
    }
    journal(L"WscGetSecurityProviderHealth",
            SUCCEEDED(result) ? seccenter::format(L"providers=0x%lx, out health=%lu", providers, answer)
                              : seccenter::format(L"providers=0x%lx", providers),
            result);
    return result;
}

}  // extern "C"
