// The elevated relaunch for real: with the administrator check answering no, the shell's "runas" verb
// starts the host (a relay with the library inside) again with the run's options, and the copy's exit
// code decides the outcome.
#include "standin.h"
#include "support/log_file.h"
#include "support/process.h"
#include "support/suite_standins.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using seccenter_test::narrow;

const std::filesystem::path log_path = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";
const std::wstring host = std::wstring(wsc_test::program_folder) + L"actions_host.exe";

class ActionsElevationTest : public ::testing::Test {
protected:
    void SetUp() override {
        seccenter_test::reset_security_center();
        // actions_host.exe, a test host, reports the shield's state: not a signed caller.
        seccenter_test::serve_any_caller();
        wsc_test::reset_standins();
        std::error_code ignored;
        std::filesystem::remove(log_path, ignored);
        std::filesystem::copy_file(wsc_test::bin_folder() + L"actions_host.exe", host,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove(host, ignored);
    }

    static wsc_test::process_result run_host(const wchar_t* mode, const std::wstring& text) {
        return wsc_test::run_process(host, L"\"" + host + L"\" " + mode + L" \"" + text + L"\"");
    }
    static bool logged(const std::string& text) {
        return wsc_test::log_contains(wsc_test::log_entries(log_path), text);
    }
};

// The copy gets every option and argument of the run and runs the whole request itself; its success
// lets the run go on, and the action is not run in the first process.
TEST_F(ActionsElevationTest, CopyReceivesEveryOptionAndSucceeds) {
    const auto result = run_host(L"--relaunch", L"wsc_relay.exe /AV /launch /extra:value argument");
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    EXPECT_NE(result.output.find("relaunch succeeded"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("action ran in this process"), std::string::npos) << result.output;

    // The program path is quoted: it holds spaces.
    EXPECT_TRUE(logged("wsc started: '\"" + narrow(host) + "\" /AV /extra:value /launch \"argument\"'"))
        << "the copy's command line is not in the log";
    const std::string started = wsc_test::wait_for_standin_call("OrvikUI.");
    EXPECT_EQ(started, R"(OrvikUI.start("\"C:\\Program Files\\Orvik Software\\Orvik\\OrvikUI.exe\" /wsc"))");
}

// The copy's exit code, whatever it is, ends the run with "elevated wsc_relay ended with error".
TEST_F(ActionsElevationTest, CopyExitCodesComeBack) {
    struct row {
        const wchar_t* text;
        const wchar_t* script_call;  // scripted in the stand-ins first, with status 2
        int exit_code;
    };
    const row rows[] = {
        {L"wsc_relay.exe /AV /disable", nullptr, 5},           // the copy's own disable request refused
        {L"wsc_relay.exe /AS /launch", nullptr, -1},           // the copy rejects the options
        {L"wsc_relay.exe /FW /enable", L"ksnGetFirewall", 2},  // the copy's firewall library fails
    };
    for (const row& r : rows) {
        SCOPED_TRACE(narrow(r.text));
        wsc_test::reset_standins();
        if (r.script_call)
            wsc_test::suitectl_ok({L"script", r.script_call, L"2"});
        const auto result = run_host(L"--relaunch", r.text);
        EXPECT_EQ(static_cast<int>(result.exit_code), r.exit_code) << result.output;
        EXPECT_NE(result.output.find("error " + std::to_string(r.exit_code) +
                                     ": elevated wsc_relay ended with error"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("action ran in this process"), std::string::npos);
    }
}

// A whole run whose disable request needs the relaunch: the copy is refused (5), so the run ends with 5
// and its launch step does not run; the shield keeps running.
TEST_F(ActionsElevationTest, RunWithoutRightsRelaunchesTheDisableRequest) {
    wsc_test::suitectl_ok({L"script", L"providers", L"FileSystemShield=running"});
    const auto result = run_host(L"--not-admin", L"wsc_relay.exe /AV /disable /launch");
    EXPECT_EQ(result.exit_code, 5u) << result.output;
    EXPECT_TRUE(logged("L1 wsc: Restarting wsc_relay.exe elevated."));
    EXPECT_TRUE(logged("wsc started: '\"" + narrow(host) + "\" /AV /disable /launch'"));
    EXPECT_TRUE(logged("code 5: elevated wsc_relay ended with error"));
    EXPECT_FALSE(logged("launching UI."));
    EXPECT_EQ(wsc_test::provider_states(), "FileSystemShield running");
}

// The update request goes to the copy as well; the copy's failure is the run's.
TEST_F(ActionsElevationTest, RunWithoutRightsRelaunchesTheUpdateRequest) {
    const auto setupctl = [](const std::wstring& arguments) {
        return wsc_test::run_process(L"C:\\windows\\system32\\setupctl.exe", L"setupctl " + arguments);
    };
    setupctl(L"reset");
    setupctl(L"script update_setup exit 1603");
    const auto result = run_host(L"--not-admin", L"wsc_relay.exe /AV /update");
    setupctl(L"reset");
    EXPECT_EQ(result.exit_code, 1603u) << result.output;
    EXPECT_TRUE(logged("code 1603: setup run failed"));
    EXPECT_TRUE(logged("code 1603: elevated wsc_relay ended with error"));
}

// The stand-in setup's control tool; its journal has one " setupkit " line per setup run.
wsc_test::process_result setup_control(const std::wstring& arguments) {
    return wsc_test::run_process(L"C:\\windows\\system32\\setupctl.exe", L"setupctl " + arguments);
}

int setup_runs() {
    const std::string journal = setup_control(L"journal").output;
    int runs = 0;
    for (std::size_t at = journal.find(" setupkit "); at != std::string::npos;
         at = journal.find(" setupkit ", at + 1))
        ++runs;
    return runs;
}

// How many entries of the log hold the text.
int logged_times(const std::string& text) {
    const auto entries = wsc_test::log_entries(log_path);
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const std::string& entry) {
        return entry.find(text) != std::string::npos;
    }));
}

// A relaunched step hands the whole request to the copy, which runs every step itself: the first process
// runs none of the later ones, so each action runs once (one update of two setup runs, one UI start).
TEST_F(ActionsElevationTest, RelaunchedRequestRunsEachActionOnce) {
    setup_control(L"reset");
    const auto result = run_host(L"--not-admin", L"wsc_relay.exe /AV /update /launch");
    EXPECT_EQ(result.exit_code, 0u) << result.output;

    EXPECT_EQ(logged_times("L1 wsc: Restarting wsc_relay.exe elevated."), 1);
    EXPECT_EQ(logged_times("L1 wsc: Updating AV."), 1);
    EXPECT_EQ(logged_times("L1 wsc: launching UI."), 1);
    EXPECT_EQ(setup_runs(), 2) << setup_control(L"journal").output;
    setup_control(L"reset");
    EXPECT_EQ(wsc_test::wait_for_standin_call("OrvikUI."),
              R"(OrvikUI.start("\"C:\\Program Files\\Orvik Software\\Orvik\\OrvikUI.exe\" /wsc"))");
}

// Only the installed relay is started elevated: the same host standing as a copy (in the program folder,
// but not under the installed relay's name) is refused with 5 before the prompt, and nothing of the request
// runs. (A relay outside the program folder cannot be had without rights under Wine; the service mode's
// test covers that folder test.)
TEST_F(ActionsElevationTest, RelaunchOnlyFromTheInstalledRelay) {
    setup_control(L"reset");
    const auto result = run_host(L"--as-copy --not-admin", L"wsc_relay.exe /AV /update /launch");
    EXPECT_EQ(result.exit_code, 5u) << result.output;
    EXPECT_TRUE(logged("code 5: not the installed relay: '" + narrow(host) + "' (installed: '" +
                       narrow(wsc_test::program_folder) + "wsc_relay.exe')"));
    EXPECT_FALSE(logged("Restarting wsc_relay.exe elevated."));
    EXPECT_FALSE(logged("launching UI."));
    EXPECT_EQ(logged_times("wsc started:"), 1) << "no copy ran";
    EXPECT_EQ(setup_runs(), 0) << setup_control(L"journal").output;
    setup_control(L"reset");
}

}  // namespace
