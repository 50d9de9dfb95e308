#include "reporting/watcher.h"

#include "framework/exceptions.h"
#include "framework/raise.h"

#include <chrono>
#include <string>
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

// wscapi.dll in the system folder, as a full path: a copy planted beside the host must not be loaded, and
// LOAD_LIBRARY_SEARCH_SYSTEM32 is refused (87) by Windows 6.0 and 6.1 without a loader update.
std::wstring system_wscapi_path() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0)
            exceptions::raise_last_error(L"cannot load wscapi.dll");
        if (length < folder.size()) {
            folder.resize(length);
            break;
        }
        folder.resize(length);
    }
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder + L"wscapi.dll";
}

}  // namespace

watcher::watcher(std::int64_t settle_delay_seconds)
    : settle_delay_(settle_delay_seconds), state_(std::make_shared<shared_state>()) {
    wscapi_.reset(LoadLibraryExW(system_wscapi_path().c_str(), nullptr, 0));
    if (!wscapi_)
        exceptions::raise_last_error(L"cannot load wscapi.dll");
    register_changes_ = entry<register_for_changes>(wscapi_.get(), "WscRegisterForChanges");
    unregister_changes_ = entry<unregister_changes>(wscapi_.get(), "WscUnRegisterChanges");
}

void watcher::start() {
    if (registered_)
        return;
    exceptions::check_hresult(register_changes_(nullptr, &registration_, &watcher::notify, this),
                              "WscRegisterForChanges");
    registered_ = true;
}

watcher::~watcher() {
    stop();
}

void watcher::stop() noexcept {
    if (stopped_)
        return;
    stopped_ = true;
    // No new notification after this returns.
    if (registered_)
        unregister_changes_(registration_);
    std::thread worker;
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;  // no worker starts after this
        worker = std::move(worker_);
    }
    state_->condition.notify_one();
    if (worker.joinable())
        worker.join();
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
    // The previous worker has cleared its flag under this lock and has nothing left but to end.
    if (worker_.joinable())
        worker_.join();
    state_->worker_running = true;
    try {
        worker_ = std::thread(&watcher::worker_loop, this, state_);
    } catch (const std::system_error&) {
        state_->worker_running = false;  // no worker: this notification is lost, the next one tries again
    }
}

void watcher::worker_loop(watcher* self, const std::shared_ptr<shared_state>& state) {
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
