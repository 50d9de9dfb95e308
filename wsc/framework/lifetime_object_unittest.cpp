/*
 * Exercises lifetime_object and the at-exit actions behind it, on objects at namespace scope
 * because they need zero-filled storage. Each test has its own objects, since one that was made,
 * failed or ended does not become unmade again. The list of at-exit actions is shared by the whole
 * process: run_at_exit_actions() runs those whose priority is at or above its argument and leaves
 * the rest for a later run.
 */
#include "framework/lifetime_object.h"

#include "framework/at_exit.h"
#include "framework/exceptions.h"
#include "framework/framework_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ksn::lifetime {
namespace {

lifetime_object<std::string> shared_text;

TEST(LifetimeObjectTest, TwoThreadsAtOnceMakeOneValue) {
    std::atomic<int> made{0};
    std::atomic<int> waiting{0};
    const auto make = [&] {
        ++made;
        Sleep(200);  // the other thread arrives while the value is being made
        return std::string("value");
    };
    std::string* seen[2] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            ++waiting;
            // Holds both threads until the second has started; otherwise the first could finish
            // get() before the other asks, and nothing would be tested at once.
            while (waiting.load() < 2) {
            }
            // Each thread writes its own slot, and the slots are read only after the joins, so
            // they need no lock.
            seen[i] = &shared_text.get(make, 10);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(made.load(), 1) << "the creation function ran " << made.load() << " times";
    EXPECT_EQ(seen[0], seen[1]);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(*seen[0], "value");
}

lifetime_object<int> failing_value;

TEST(LifetimeObjectTest, CreationFailureIsSeenAsItselfThenAsCreationFailed) {
    int made = 0;
    // The return type is spelled out because a body that only throws would be deduced as void.
    const auto make = [&]() -> int {
        ++made;
        throw std::runtime_error("cannot make it");
    };
    try {
        failing_value.get(make, 10);
        FAIL() << "the first get returned";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "cannot make it");
    }
    for (int i = 0; i < 2; ++i) {
        try {
            failing_value.get(make, 10);
            // The first get was made above, so i = 0 is the second.
            FAIL() << "get " << i + 2 << " returned";
        } catch (const object_creation_error& failure) {
            EXPECT_STREQ(failure.what(), "Object creation failed");
            EXPECT_EQ(failure.code(), -1);
        }
    }
    EXPECT_EQ(made, 1) << "no second attempt expected";
}

TEST(LifetimeObjectTest, ObjectOutsideZeroFilledStaticStorageRaisesFatal) {
    // Heap memory as a fresh allocation may hold it: not zero-filled.
    std::vector<unsigned char> memory(sizeof(lifetime_object<int>), 0xcd);
    // Every word reads 0xcdcdcdcd, the guard included. get() checks the guard before it touches
    // the others, so the garbage pointers are not followed.
    auto& misplaced = *reinterpret_cast<lifetime_object<int>*>(memory.data());
    try {
        misplaced.get([] { return 1; }, 10);
        FAIL() << "get returned";
    } catch (const exceptions::fatal& failure) {
        EXPECT_EQ(failure.code(), -1);
        EXPECT_STREQ(
            failure.what(),
            "lifetime_object must be allocated on static memory (static or global variable or member "
            "of such a variable).");
    }
}

// Counts live instances. The copy constructor has to count too: declaring it removes the implicit
// move, so get() copies the returned temporary to the heap, and the count settles at 1 when the
// temporary goes.
struct counted {
    static inline int alive = 0;
    counted() { ++alive; }
    counted(const counted&) { ++alive; }
    ~counted() { --alive; }
};
lifetime_object<counted> ended_value;
lifetime_object<int> kept_value;

TEST(LifetimeObjectTest, AtExitActionEndsTheValueAndLaterUsesSeeItDestroyed) {
    // 100001 lies just above the limit of the run below and is ended by it; kept_value at 10 lies
    // under the limit and stays.
    ended_value.get([] { return counted(); }, 100001);
    EXPECT_EQ(counted::alive, 1);
    EXPECT_EQ(kept_value.get([] { return 7; }, 10), 7);

    run_at_exit_actions(100000);  // what on_orvik_dll_unload does

    EXPECT_EQ(counted::alive, 0) << "the value was not destroyed";
    EXPECT_THROW(ended_value.get([] { return counted(); }, 100001), object_already_destroyed);
    // 7 and not 8 shows that the first value is still there and the new function was not run.
    EXPECT_EQ(kept_value.get([] { return 8; }, 10), 7) << "a priority-10 object ended too early";
}

TEST(AtExitTest, ActionsRunHighestPriorityFirstAndLastRegisteredFirstAmongEquals) {
    std::vector<std::string> order;
    register_at_exit_action(10, [&] { order.push_back("first 10"); });
    register_at_exit_action(100001, [&] { order.push_back("100001"); });
    register_at_exit_action(10, [&] { order.push_back("second 10"); });
    // The actions hold references to `order`, so they must have run before the test returns.
    run_at_exit_actions(0);
    EXPECT_EQ(order, (std::vector<std::string>{"100001", "second 10", "first 10"}));
}

TEST(AtExitTest, LowestPriorityStopsTheRunAndFailingActionsDoNotStopOthers) {
    std::vector<std::string> order;
    register_at_exit_action(5, [&] { order.push_back("5"); });
    register_at_exit_action(100000, [&] { order.push_back("100000"); });
    register_at_exit_action(100002, [&] {
        order.push_back("throws");
        throw exceptions::error(5, "clean-up failed");
    });
    // An int is no std::exception, so this needs a handler that catches any type.
    register_at_exit_action(100001, [&] {
        order.push_back("throws foreign");
        throw 42;
    });
    register_at_exit_action(100003, [&] {
        // Registered while the actions run: still taken in priority order.
        register_at_exit_action(100001, [&] { order.push_back("registered meanwhile"); });
        order.push_back("100003");
    });
    // 100003 runs first and adds a second action at 100001. After 100002 the two at 100001 run,
    // the later registered one first, then 100000; 5 is under the limit and waits.
    run_at_exit_actions(100000);
    EXPECT_EQ(order, (std::vector<std::string>{"100003", "throws", "registered meanwhile", "throws foreign",
                                               "100000"}));
    run_at_exit_actions(0);
    EXPECT_EQ(order.back(), "5");
}

}  // namespace
}  // namespace ksn::lifetime
