#pragma once
// One clean-up action of the module-wide at-exit list.

#include "framework/exceptions.h"

#include <cstdint>
#include <exception>
#include <functional>

namespace ksn::lifetime::impl {

struct at_exit_action_node {
    // Raised, and dropped at once, when an action throws: it carries what the action threw.
    class action_failed_exception : public exceptions::fatal {
    public:
        [[gnu::noinline]] action_failed_exception()
            : fatal(__builtin_return_address(0), -1,
                    "ksn::lifetime::impl::at_exit_action_node::action_failed_exception::action_failed_"
                    "exception: "
                    "atexit action throws exception!"),
              captured_(std::current_exception()) {}
        const std::exception_ptr& captured() const noexcept { return captured_; }

    private:
        std::exception_ptr captured_;
    };

    std::uint32_t priority;
    std::function<void()> action;
    at_exit_action_node* next;
};

}  // namespace ksn::lifetime::impl
