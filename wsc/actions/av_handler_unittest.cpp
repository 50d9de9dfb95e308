// The update action's handling of the setup's answers.
#include "actions/av_handler.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace ksn::wsc {
namespace {

struct outcome {
    std::int32_t code = 0;
    std::string message = "nothing raised";
};

outcome update_with(const setup_update_function& run_update) {
    try {
        update_av(run_update);
    } catch (const exceptions::error& failure) {
        return {failure.code(), failure.what()};
    }
    return {};
}

TEST(UpdateAvTest, TheSetupAnswerDecides) {
    struct row {
        setup_update_result answer;
        std::int32_t code;
        const char* message;
    };
    const row rows[] = {
        {{true, 0}, 0, "nothing raised"},
        {{true, 1603}, 1603, "setup run failed"},
        {{true, -5}, -5, "setup run failed"},
        {{false, 0}, -1, "update program failed"},
        {{false, 1603}, -1, "update program failed"},
    };
    for (const row& r : rows) {
        const outcome got = update_with([&] { return r.answer; });
        EXPECT_EQ(got.code, r.code) << r.message;
        EXPECT_EQ(got.message, r.message);
    }
}

}  // namespace
}  // namespace ksn::wsc
