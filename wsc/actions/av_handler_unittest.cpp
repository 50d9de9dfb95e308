// The update action's handling of the setup's answers.
#include "actions/av_handler.h"

#include "framework/exceptions.h"
#include "support/library_error.h"

#include <gtest/gtest.h>

#include <string>

namespace ksn::wsc {
namespace {

// Passes update_av a function that returns a fixed answer in place of the setup run, and compares
// the raised code and message with each row. Whether the setup ran is decided before its exit
// code: {true, 1603} raises 1603, but {false, 1603} raises -1.
TEST(UpdateAvTest, TheSetupAnswerDecides) {
    struct row {
        setup_update_result answer;
        std::int32_t code;
        const char* message;  // null: nothing raised
    };
    const row rows[] = {
        {{true, 0}, 0, nullptr},
        {{true, 1603}, 1603, "setup run failed"},
        {{true, -5}, -5, "setup run failed"},
        {{false, 0}, -1, "update program failed"},
        {{false, 1603}, -1, "update program failed"},
    };
    for (const row& r : rows) {
        const auto update = [&] { update_av([&] { return r.answer; }); };
        if (r.message)
            EXPECT_TRUE(wsc_test::raises(update, r.code, r.message));
        else
            EXPECT_NO_THROW(update());
    }
}

}  // namespace
}  // namespace ksn::wsc
