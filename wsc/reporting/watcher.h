#pragma once
// Subscribes to Security Center change notifications (wscapi.dll) and turns a burst of them into one call
// of on_changed, once they have been quiet for the settle delay.

#include "sysutil/scoped_handle.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ksn::wsc {

class watcher {
public:
    // Loads wscapi.dll from the system folder and registers for changes. Raises `error` when the library,
    // an entry or the registration cannot be had.
    explicit watcher(std::int64_t settle_delay_seconds);
    virtual ~watcher();
    watcher(const watcher&) = delete;
    watcher& operator=(const watcher&) = delete;

    // Runs on the worker thread with the watcher's lock held.
    virtual void on_changed() {}

    // The change callback wscapi calls on its own threads; `context` is the watcher.
    static DWORD WINAPI notify(void* context);

protected:
    // Unregisters, then stops and awaits the worker: no on_changed runs after it returns. A derived class
    // calls it first in its destructor, before it releases what on_changed uses.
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
    static void worker_loop(watcher* self, std::shared_ptr<shared_state> state);

    const std::int64_t settle_delay_;
    std::shared_ptr<shared_state> state_;
    sysutil::unique_module wscapi_;
    HRESULT(WINAPI* unregister_changes_)(HANDLE) = nullptr;
    HANDLE registration_ = nullptr;
    bool stopped_ = false;
};

}  // namespace ksn::wsc
