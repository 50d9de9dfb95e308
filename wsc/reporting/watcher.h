#pragma once
// Subscribes to Security Center change notifications (wscapi.dll) and turns a burst of them into one call
// of on_changed, once they have been quiet for the settle delay.

#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ksn::wsc {

class watcher {
public:
    // Loads wscapi.dll from the system folder. Raises `error` when the library or an entry cannot be had.
    explicit watcher(std::int64_t settle_delay_seconds);
    virtual ~watcher();
    watcher(const watcher&) = delete;
    watcher& operator=(const watcher&) = delete;

    // Registers for Security Center's change notifications. Call it once the object is whole (last in the
    // most derived constructor): a notification may reach on_changed at once. Raises `error`
    // "WscRegisterForChanges" with its HRESULT.
    void start();

    // Runs on the worker thread with the watcher's lock held. It must not stop or destroy the watcher: both
    // take that lock and then wait for the worker, which is the thread running it.
    virtual void on_changed() {}

    // The change callback wscapi calls on its own threads; `context` is the watcher.
    static DWORD WINAPI notify(void* context);

protected:
    // Unregisters, then stops the worker and joins it: no code of the worker runs after it returns. A
    // derived class calls it first in its destructor, before it releases what on_changed uses. Never called
    // from on_changed (see there).
    void stop() noexcept;

private:
    // Kept alive by the worker thread too, so the worker's last unlock never touches freed memory.
    struct shared_state {
        std::mutex mutex;
        std::condition_variable condition;
        std::int64_t deadline = 0;  // 100-ns ticks of the system clock
        bool stopping = false;
        bool worker_running = false;
    };

    void on_notification();
    static void worker_loop(watcher* self, const std::shared_ptr<shared_state>& state);

    const std::int64_t settle_delay_;
    std::shared_ptr<shared_state> state_;
    std::thread worker_;  // guarded by the state's mutex; joined before the next one starts and by stop()
    sysutil::unique_module wscapi_;
    HRESULT(WINAPI* register_changes_)(void*, HANDLE*, LPTHREAD_START_ROUTINE, void*) = nullptr;
    HRESULT(WINAPI* unregister_changes_)(HANDLE) = nullptr;
    HANDLE registration_ = nullptr;
    bool registered_ = false;
    bool stopped_ = false;
};

}  // namespace ksn::wsc
