#include "change_subscription.h"

#include <system_error>

#include "common/service_control.h"
#include "common/store.h"

namespace seccenter {

namespace {

// How often the watching thread looks; a change is seen within this time.
constexpr DWORD poll_interval_ms = 50;

[[noreturn]] void raise_last_error(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

HMODULE this_module() {
    HMODULE module = nullptr;
    // Takes a reference: the watching thread keeps wscapi loaded until it leaves.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&this_module),
                            &module))
        raise_last_error("GetModuleHandleExW");
    return module;
}

}  // namespace

change_subscription::change_subscription(LPTHREAD_START_ROUTINE callback, void* context)
    : callback_(callback), context_(context), stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!stop_event_)
        raise_last_error("CreateEventW");
    // The first look happens here, so that a change made right after registering is reported.
    changed();
    HMODULE module = this_module();
    thread_.reset(CreateThread(nullptr, 0, &change_subscription::watch, this, 0, &thread_id_));
    if (!thread_) {
        const DWORD error = GetLastError();
        FreeLibrary(module);
        throw std::system_error(static_cast<int>(error), std::system_category(), "CreateThread");
    }
}

change_subscription::~change_subscription() = default;

bool change_subscription::stop() noexcept {
    if (GetCurrentThreadId() == thread_id_) {
        InterlockedExchange(&self_destroy_, 1);
        SetEvent(stop_event_.get());
        return false;
    }
    SetEvent(stop_event_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
    return true;
}

DWORD WINAPI change_subscription::watch(void* self) {
    auto* subscription = static_cast<change_subscription*>(self);
    subscription->watch_loop();
    if (InterlockedCompareExchange(&subscription->self_destroy_, 0, 0))
        delete subscription;  // unregistered from its own callback: nobody else waits for it
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&change_subscription::watch), &module);
    FreeLibraryAndExitThread(module, 0);
}

bool change_subscription::changed() noexcept {
    const DWORD service = service_state();
    // Windows Defender's service decides its state, and with it the health Security Center shows.
    const DWORD defender = service_state(L"WinDefend");
    DWORD changes = last_change_count_;
    try {
        changes = change_count();
    } catch (...) {
        // An unreadable counter counts as unchanged.
    }
    const bool moved =
        service != last_service_state_ || defender != last_defender_state_ || changes != last_change_count_;
    last_service_state_ = service;
    last_defender_state_ = defender;
    last_change_count_ = changes;
    return moved;
}

void change_subscription::watch_loop() noexcept {
    while (WaitForSingleObject(stop_event_.get(), poll_interval_ms) == WAIT_TIMEOUT) {
        if (!changed())
            continue;
        // Checked again right before the call: a stop that has begun lets no further callback through.
        if (WaitForSingleObject(stop_event_.get(), 0) != WAIT_TIMEOUT)
            break;
        callback_(context_);
    }
}

}  // namespace seccenter
