#include "reporting/watcher.h"

#include "framework/exceptions.h"
#include "framework/raise.h"

#include <chrono>
#include <thread>

namespace ksn::wsc {

namespace {

using register_for_changes = HRESULT(WINAPI*)(void* reserved, HANDLE* registration,
                                              LPTHREAD_START_ROUTINE callback, void* context);
using unregister_changes = HRESULT(WINAPI*)(HANDLE registration);

std::int64_t system_time_ticks() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                     now.dwLowDateTime);
}

template <class Function>
Function entry(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    if (!address)
        exceptions::raise_last_error("GetProcAddress (%s)", name);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace

watcher::watcher(std::int64_t settle_delay_seconds)
    : settle_delay_(settle_delay_seconds), state_(std::make_shared<shared_state>()) {
    // Only the system's own copy: a wscapi.dll planted beside the host must not be loaded.
    wscapi_.reset(LoadLibraryExW(L"wscapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!wscapi_)
        exceptions::raise_last_error(L"cannot load wscapi.dll");
    const auto register_changes = entry<register_for_changes>(wscapi_.get(), "WscRegisterForChanges");
    unregister_changes_ = entry<unregister_changes>(wscapi_.get(), "WscUnRegisterChanges");
    exceptions::check_hresult(register_changes(nullptr, &registration_, &watcher::notify, this),
                              "WscRegisterForChanges");
}

watcher::~watcher() {
    stop();
}

void watcher::stop() noexcept {
    if (stopped_)
        return;
    stopped_ = true;
    // No new notification after this returns.
    unregister_changes_(registration_);
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->condition.notify_one();
    for (;;) {
        {
            const std::lock_guard lock(state_->mutex);
            if (!state_->worker_running)
                break;
        }
        std::this_thread::yield();
    }
}

DWORD WINAPI watcher::notify(void* context) {
    static_cast<watcher*>(context)->on_notification();
    return 0;
}

void watcher::on_notification() {
    const std::lock_guard lock(state_->mutex);
    state_->deadline = system_time_ticks() + settle_delay_ * 10'000'000;
    if (state_->worker_running || state_->stopping)
        return;
    state_->worker_running = true;
    try {
        std::thread(&watcher::worker_loop, this, state_).detach();
    } catch (const std::system_error&) {
        state_->worker_running = false;  // no worker: this notification is lost, the next one tries again
    }
}

void watcher::worker_loop(watcher* self, std::shared_ptr<shared_state> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->stopping)
            break;
        const std::int64_t remaining = state->deadline - system_time_ticks();
        if (remaining <= 0) {
            try {
                self->on_changed();
            } catch (const std::exception&) {
                // A failing subscriber must not end the process.
            }
            break;
        }
        // Wakes early only for the stop; a moved deadline is seen when the wait times out.
        state->condition.wait_for(lock, std::chrono::microseconds(remaining / 10 + 1));
    }
    state->worker_running = false;
}

}  // namespace ksn::wsc
