// The second brand's installation: its relay opens its own user interface (ZELUI.exe) and drives the
// engine and firewall libraries of its own program folder.
#include "support/process.h"
#include "support/suite_standins.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::wstring relay = L"C:\\Program Files\\ZEL\\Antivirus\\wsc_relay.exe";

DWORD run_relay(const std::wstring& options) {
    return wsc_test::run_process(relay, L"\"" + relay + L"\" " + options).exit_code;
}

TEST(ActionsBrandTest, TheSecondBrandsRequests) {
    wsc_test::reset_standins();
    EXPECT_EQ(run_relay(L"/AV /launch"), 0u);
    EXPECT_EQ(wsc_test::wait_for_standin_call("ZELUI."),
              R"(ZELUI.start("\"C:\\Program Files\\ZEL\\Antivirus\\ZELUI.exe\" /wsc"))");

    EXPECT_EQ(run_relay(L"/FW /enable"), 0u);
    EXPECT_EQ(wsc_test::firewall_state(), "running");
    EXPECT_EQ(run_relay(L"/AS /enable"), 0u);
    EXPECT_EQ(wsc_test::provider_states().rfind("FileSystemShield running", 0), 0u)
        << wsc_test::provider_states();
    for (const auto& call : wsc_test::standin_journal())
        EXPECT_TRUE(call.process == "wsc_relay.exe" || call.process == "ZELUI.exe") << call.process;
}

}  // namespace
