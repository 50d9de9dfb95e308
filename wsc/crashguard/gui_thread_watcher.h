#pragma once
// The controller of the GUI thread watcher, owned by the crash guard's dump engine. Nothing in this
// system starts a watcher thread, so stopping is a no-op unless one runs.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace ksn::crashguard::detail {

class GuiThreadWatcherController : public std::enable_shared_from_this<GuiThreadWatcherController> {
public:
    GuiThreadWatcherController() = default;
    ~GuiThreadWatcherController();
    GuiThreadWatcherController(const GuiThreadWatcherController&) = delete;
    GuiThreadWatcherController& operator=(const GuiThreadWatcherController&) = delete;

    // Starts the watcher thread running `watch` until stopped (`watch` gets the controller and should
    // return when wait_for_stop answers true).
    void start(void (*watch)(GuiThreadWatcherController&));
    // Waits up to `milliseconds` for a stop; true once stopped.
    bool wait_for_stop(std::uint32_t milliseconds);
    // Stops the thread and waits for it to end.
    void stop_and_wait() noexcept;
    // Stops the thread and lets it end by itself.
    void stop_and_release() noexcept;
    bool running() const noexcept { return thread_.joinable(); }

private:
    void request_stop() noexcept;

    bool stop_ = false;
    std::uint32_t watched_thread_id_ = 0;  // 0: no thread watched
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable stopped_;
};

}  // namespace ksn::crashguard::detail
