// Windows 6.0 without a service pack has no ISV interfaces; its WMI path is not in this build, so every
// product operation ends with an error that says so, before Security Center is asked anything.
#include "framework/exceptions.h"
#include "reporting/product_operations.h"

#include <gtest/gtest.h>

#include <functional>

namespace ksn::wsc {
namespace {

TEST(WmiUnavailableTest, EveryProductOperationFailsWithVersionError) {
    const std::function<void()> operations[] = {
        [] { register_av_as(); },
        [] { unregister_av_as(); },
        [] { update_av_as(prod_state::on, signature_status::up_to_date, 1, 1, 1); },
        [] { register_firewall(); },
        [] { unregister_firewall(); },
        [] { update_firewall(prod_state::off); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "an operation succeeded without the ISV interfaces";
        } catch (const exceptions::error& e) {
            EXPECT_EQ(e.code(), 50);
            EXPECT_STREQ(e.what(),
                         "Security Center reporting through WMI is not available in this build (Windows 6.0 "
                         "service pack 0)");
        }
    }
}

}  // namespace
}  // namespace ksn::wsc
