#include "crashguard/gui_thread_watcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>

namespace {

using ksn::crashguard::detail::GuiThreadWatcherController;

std::atomic<int> rounds{0};
std::atomic<bool> ended{false};

void watch(GuiThreadWatcherController& controller) {
    while (!controller.wait_for_stop(10))
        ++rounds;
    Sleep(100);  // a stop that did not wait for the thread returns meanwhile
    ended = true;
}

TEST(GuiThreadWatcherTest, StopAndWaitEndsTheThread) {
    rounds = 0;
    ended = false;
    const auto controller = std::make_shared<GuiThreadWatcherController>();
    controller->stop_and_wait();  // nothing runs: a no-op
    controller->start(watch);
    EXPECT_TRUE(controller->running());
    for (int i = 0; i < 3000 && rounds == 0; ++i)
        Sleep(10);
    ASSERT_GT(rounds.load(), 0) << "the watcher thread never ran";
    controller->stop_and_wait();
    EXPECT_TRUE(ended) << "stop_and_wait returned before the thread ended";
    EXPECT_FALSE(controller->running());
}

// The watcher thread's steps, so that the test can look while it still runs.
HANDLE watch_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE watch_go_on = CreateEventW(nullptr, TRUE, FALSE, nullptr);
std::atomic<bool> saw_stop{false};

void held_watch(GuiThreadWatcherController& controller) {
    SetEvent(watch_started);
    WaitForSingleObject(watch_go_on, 30000);
    saw_stop = controller.wait_for_stop(30000);
}

TEST(GuiThreadWatcherTest, StopAndReleaseLetsTheThreadEndOnItsOwn) {
    auto controller = std::make_shared<GuiThreadWatcherController>();
    controller->start(held_watch);
    ASSERT_EQ(WaitForSingleObject(watch_started, 30000), WAIT_OBJECT_0) << "the watcher thread never ran";
    std::weak_ptr<GuiThreadWatcherController> weak = controller;
    controller->stop_and_release();
    controller.reset();
    // The running thread still holds the controller, and drops it when it ends.
    EXPECT_FALSE(weak.expired()) << "the controller went while its thread ran";
    SetEvent(watch_go_on);
    for (int i = 0; i < 3000 && !weak.expired(); ++i)
        Sleep(10);
    EXPECT_TRUE(weak.expired()) << "the ended thread kept the controller";
    EXPECT_TRUE(saw_stop) << "the thread did not see the stop";
}

}  // namespace
