#include "crashguard/gui_thread_watcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>

namespace {

using ksn::crashguard::detail::GuiThreadWatcherController;

std::atomic<int> rounds{0};

void watch(GuiThreadWatcherController& controller) {
    while (!controller.wait_for_stop(10))
        ++rounds;
}

TEST(GuiThreadWatcherTest, StopAndWaitEndsTheThread) {
    const auto controller = std::make_shared<GuiThreadWatcherController>();
    controller->stop_and_wait();  // nothing runs: a no-op
    controller->start(watch);
    EXPECT_TRUE(controller->running());
    controller->stop_and_wait();
    EXPECT_FALSE(controller->running());
}

TEST(GuiThreadWatcherTest, StopAndReleaseLetsTheThreadEndOnItsOwn) {
    auto controller = std::make_shared<GuiThreadWatcherController>();
    controller->start(watch);
    std::weak_ptr<GuiThreadWatcherController> weak = controller;
    controller->stop_and_release();
    controller.reset();
    // The thread held the controller and drops it when it ends.
    for (int i = 0; i < 200 && !weak.expired(); ++i)
        Sleep(10);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
