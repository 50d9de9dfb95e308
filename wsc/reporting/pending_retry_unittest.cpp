// The pending retry with an injected sleep, so the full 18000 repeats take no time.
#include "reporting/pending_retry.h"

#include "framework/log.h"
#include "support/log_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace ksn::wsc {
namespace {

class PendingRetryTest : public ::testing::Test {
protected:
    void SetUp() override { log::set_file((logs_.path() / L"wsc.log").wstring(), 4194304, 0, 1); }

    std::vector<std::string> pending_entries() const {
        std::vector<std::string> result;
        for (const auto& entry : wsc_test::log_entries(logs_.path() / L"wsc.log")) {
            if (entry.find("pending") != std::string::npos)
                result.push_back(entry);
        }
        return result;
    }

    wsc_test::temp_folder logs_{L"pending_retry"};
};

TEST_F(PendingRetryTest, AnswerOtherThanPendingIsReturnedAtOnce) {
    for (const HRESULT answer : {S_OK, S_FALSE, E_FAIL, static_cast<HRESULT>(0x80070002)}) {
        int made = 0;
        int slept = 0;
        EXPECT_EQ(retry_while_pending([&] { return ++made, answer; }, [&](DWORD) { ++slept; }), answer);
        EXPECT_EQ(made, 1);
        EXPECT_EQ(slept, 0);
    }
    EXPECT_TRUE(pending_entries().empty());
}

TEST_F(PendingRetryTest, RepeatsEvery50msUntilAnotherAnswer) {
    int made = 0;
    std::vector<DWORD> sleeps;
    const HRESULT result = retry_while_pending([&] { return ++made <= 250 ? E_PENDING : E_ACCESSDENIED; },
                                               [&](DWORD ms) { sleeps.push_back(ms); });
    EXPECT_EQ(result, E_ACCESSDENIED);
    EXPECT_EQ(made, 251);
    EXPECT_EQ(sleeps, std::vector<DWORD>(250, 50));
    EXPECT_EQ(pending_entries(),
              (std::vector<std::string>{"L2 wsc: wsc pending: 0", "L2 wsc: wsc pending: 100",
                                        "L2 wsc: wsc pending: 200"}));
}

TEST_F(PendingRetryTest, GivesUpAfter18000Repeats) {
    int made = 0;
    int slept = 0;
    EXPECT_EQ(retry_while_pending([&] { return ++made, E_PENDING; }, [&](DWORD) { ++slept; }), E_PENDING);
    EXPECT_EQ(made, 18001);
    EXPECT_EQ(slept, 18000);
    const auto entries = pending_entries();
    ASSERT_EQ(entries.size(), 181u);
    EXPECT_EQ(entries[179], "L2 wsc: wsc pending: 17900");
    EXPECT_EQ(entries[180], "L5 wsc: wsc still pending");
}

}  // namespace
}  // namespace ksn::wsc
