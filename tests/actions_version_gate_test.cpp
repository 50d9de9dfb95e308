// A disable request on a Windows version that does not allow it (before Windows 10 build 15014): refused
// with 50 after the "wsc stopping filesystem shield" entry, before the caller's token is looked at, with
// the shield unchanged and nothing reported.
#include "standin.h"
#include "support/log_file.h"
#include "support/process.h"
#include "support/suite_standins.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

namespace {

const std::filesystem::path log_path = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";

TEST(ActionsVersionGateTest, DisableIsRefusedWith50) {
    seccenter_test::reset_security_center();
    wsc_test::reset_standins();
    wsc_test::suitectl_ok({L"script", L"providers", L"FileSystemShield=running"});
    std::error_code ignored;
    std::filesystem::remove(log_path, ignored);

    const std::wstring relay = std::wstring(wsc_test::program_folder) + L"wsc_relay.exe";
    for (const wchar_t* options : {L"/AV /disable /launch", L"/AS /disable"}) {
        EXPECT_EQ(wsc_test::run_process(relay, L"\"" + relay + L"\" " + options).exit_code, 50u)
            << seccenter_test::narrow(options);
    }

    const auto entries = wsc_test::log_entries(log_path);
    std::vector<std::string> relevant;
    for (const std::string& entry : entries) {
        if (entry.find(" wsc: ") != std::string::npos)  // the run's own entries, not the crash guard's
            relevant.push_back(entry);
    }
    const std::vector<std::string> expected{
        "L1 wsc: wsc started: '\"" + seccenter_test::narrow(relay) + "\" /AV /disable /launch'",
        "L1 wsc: wsc stopping filesystem shield",
        "L4 wsc: run [ksn::exceptions::error, code 50: call not allowed]",
        "L1 wsc: wsc started: '\"" + seccenter_test::narrow(relay) + "\" /AS /disable'",
        "L1 wsc: wsc stopping filesystem shield",
        "L4 wsc: run [ksn::exceptions::error, code 50: call not allowed]",
    };
    EXPECT_EQ(relevant, expected);
    EXPECT_EQ(wsc_test::provider_states(), "FileSystemShield running");
    EXPECT_TRUE(wsc_test::standin_calls("").empty());
    const std::string reported = seccenter_test::wscctl({L"journal"}).output;
    EXPECT_EQ(reported.find("IWsc"), std::string::npos) << reported;
}

}  // namespace
