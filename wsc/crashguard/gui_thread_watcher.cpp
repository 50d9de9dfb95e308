/*
 * Runs one watcher thread whose stop flag, guarded by a mutex, is signalled through a condition
 * variable that the watch function polls. Stopping sets the flag and wakes the thread, then joins
 * or detaches it.
 */
#include "crashguard/gui_thread_watcher.h"

#include <chrono>

namespace ksn::crashguard::detail {

GuiThreadWatcherController::~GuiThreadWatcherController() {
    stop_and_release();
}

void GuiThreadWatcherController::start(void (*watch)(GuiThreadWatcherController&)) {
    if (thread_.joinable())
        return;
    {
        std::lock_guard guard(lock_);
        // Cleared before the thread exists, or a restart would see the previous stop and end at
        // once.
        stop_ = false;
    }
    // The thread holds the controller for as long as it runs, also after a stop-and-release.
    thread_ = std::thread([self = shared_from_this(), watch] { watch(*self); });
}

bool GuiThreadWatcherController::wait_for_stop(std::uint32_t milliseconds) {
    std::unique_lock guard(lock_);
    return stopped_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return stop_; });
}

void GuiThreadWatcherController::request_stop() noexcept {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    stopped_.notify_all();
}

void GuiThreadWatcherController::stop_and_wait() noexcept {
    if (!thread_.joinable())
        return;
    request_stop();
    // A thread cannot join itself, so a stop from the watch function detaches instead.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void GuiThreadWatcherController::stop_and_release() noexcept {
    if (!thread_.joinable())
        return;
    request_stop();
    thread_.detach();
}

}  // namespace ksn::crashguard::detail
