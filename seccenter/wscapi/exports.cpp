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
#include "provider_health.h"
#include "wsc_isv.h"

namespace {

using seccenter::change_subscription;

// Guards the map below, which is used from whatever threads call the exports.
std::mutex subscriptions_lock;
// Owns the live registrations. The key is the subscription's own address, which makes handles
// unique among them.
std::map<HANDLE, std::unique_ptr<change_subscription>> subscriptions;

void journal(const wchar_t* method, const std::wstring& arguments, HRESULT result) noexcept {
    try {
        seccenter::journal_call(L"wscapi", method, arguments, result);
    } catch (...) {
        // The journal never changes an answer.
    }
}

// Call it from within a catch block: the bare throw raises the current exception again to sort it
// by type, and with none active it would end the process.
HRESULT from_exception() noexcept {
    try {
        throw;
    } catch (const std::system_error& e) {
        // The code is taken as a Win32 error, which is what change_subscription puts in; error 8,
        // for example, becomes 0x80070008.
        return HRESULT_FROM_WIN32(static_cast<DWORD>(e.code().value()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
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
            // The watching thread starts in this constructor, so a callback can run before the
            // caller's handle variable has been written.
            auto subscription = std::make_unique<change_subscription>(callback, context);
            // Read before the move below, after which get() would return null.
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
            // The lock covers just the removal from the map. stop() waits for the watching thread,
            // whose callback may itself call these exports, and holding the lock through that wait
            // could deadlock.
            const std::lock_guard lock(subscriptions_lock);
            const auto found = subscriptions.find(registration);
            if (found != subscriptions.end()) {
                subscription = std::move(found->second);
                subscriptions.erase(found);
            }
        }
        // An unknown or already unregistered handle ends up here; it served as a map key and was
        // not dereferenced. When stop() answers false, the call came from the subscription's own
        // callback and the watching thread deletes the object, so keeping ownership here would
        // delete it twice.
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
    HRESULT result = S_OK;
    WSC_SECURITY_PROVIDER_HEALTH answer = WSC_SECURITY_PROVIDER_HEALTH_GOOD;
    try {
        // Arguments are checked before the service, so an empty mask or one with unknown bits
        // gives E_INVALIDARG even while the service is stopped.
        if (!health) {
            result = E_POINTER;
        } else if (providers == 0 || (providers & ~DWORD{WSC_SECURITY_PROVIDER_ALL}) != 0) {
            result = E_INVALIDARG;
        } else if (!seccenter::service_running()) {
            // As documented: the health cannot be known, and is not good.
            result = S_FALSE;
            answer = WSC_SECURITY_PROVIDER_HEALTH_POOR;
        } else {
            answer = seccenter::providers_health(providers);
        }
        // S_FALSE counts as success, so the POOR answer is still stored; after a failure the
        // caller's variable is left untouched.
        if (SUCCEEDED(result))
            *health = answer;
    } catch (...) {
        result = from_exception();
    }
    // The health is journaled just when the call succeeded; otherwise the initial GOOD would
    // appear as an answer.
    journal(L"WscGetSecurityProviderHealth",
            SUCCEEDED(result) ? seccenter::format(L"providers=0x%lx, out health=%lu", providers, answer)
                              : seccenter::format(L"providers=0x%lx", providers),
            result);
    return result;
}

}  // extern "C"
