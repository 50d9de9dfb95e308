// wscctl of the prefix: its status and journal output against known state, its scripts, its act command
// and its answer to bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "standin.h"

namespace {

using namespace seccenter_test;
using wsc_test::bin_folder;
using wsc_test::run_process;

// Tests here change the security center through COM in this process, then run wscctl as a separate
// process and check its output. The reset gives each test an empty start, which the exact
// comparisons rely on.
class WscctlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        reset_security_center();
        // The test process reports through the server itself: not a signed caller.
        serve_any_caller();
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(WscctlTest, StatusOfAResetSecurityCenterShowsNoProviders) {
    const auto result = wscctl({L"status"});
    EXPECT_EQ(result.exit_code, 0u);
    // The whole text is compared, so any change of wording, spacing or line order in the status
    // output has to be made here too.
    EXPECT_EQ(result.output,
              "Security Center service wscsvc: running (start auto)\n"
              "IsDefaultProductEnforced answers: no\n"
              "No providers registered.\n");
    const auto json = wscctl({L"status", L"--json"});
    EXPECT_EQ(json.output,
              "{\n"
              "  \"service\": {\"name\": \"wscsvc\", \"state\": \"running\", \"start\": \"auto\"},\n"
              "  \"default_product_enforced\": false,\n"
              "  \"providers\": []\n"
              "}\n");
}

TEST_F(WscctlTest, StatusTableShowsWhatProductsReported) {
    const auto av = make_instance<IWscAVStatus4>();
    const auto fw = make_instance<IWscFWStatus>();
    ASSERT_TRUE(av && fw);
    // The two names differ in length and one contains a space, which puts the column alignment to
    // the test.
    ASSERT_EQ(av->Register(bstr(L"C:\\P\\av.exe"), bstr(L"Orvik"), 0, 0), S_OK);
    ASSERT_EQ(fw->Register(bstr(L"C:\\P\\fw.exe"), bstr(L"Orvik Firewall"), 0, 0), S_OK);
    // The antivirus fills some columns and leaves others unset: FALSE shows as out_of_date, the
    // settings substatus as action_needed, and the one default request as a count of 1.
    ASSERT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_SNOOZED, FALSE), S_OK);
    ASSERT_EQ(av->UpdateSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_ACTION_NEEDED), S_OK);
    ASSERT_EQ(av->MakeDefaultProductRequest(), S_OK);
    const auto result = wscctl({L"status"});
    EXPECT_EQ(result.exit_code, 0u);
    std::istringstream lines(result.output);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line))
        all.push_back(line);
    // Six lines: the service, the enforced answer, a blank line, the header and one row for each
    // of the two products. The ASSERT guards the indexing below.
    ASSERT_EQ(all.size(), 6u) << result.output;
    EXPECT_EQ(all[2], "");
    EXPECT_TRUE(
        std::regex_match(all[3], std::regex("Kind +Display name +Path +State +Signatures +Scan +Settings +"
                                            "Protection update +Default requests +Last change")))
        << all[3];
    // Matches a UTC time with milliseconds, such as 2024-01-02T03:04:05.678Z. The value changes
    // from run to run, so only its form can be checked.
    const std::string time = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z";
    // A dash stands for what was never reported, here the scan and the protection update.
    EXPECT_TRUE(
        std::regex_match(all[4], std::regex("av +Orvik +C:\\\\P\\\\av\\.exe +snoozed +out_of_date +- +"
                                            "action_needed +- +1 +" +
                                            time)))
        << all[4];
    // This firewall registered but reported nothing, so its state is a dash too, while the request
    // count is 0 and the last change still has a time.
    EXPECT_TRUE(std::regex_match(
        all[5], std::regex("fw +Orvik Firewall +C:\\\\P\\\\fw\\.exe +- +- +- +- +- +0 +" + time)))
        << all[5];
    // Columns line up: each starts at the same offset in every row.
    EXPECT_EQ(all[3].find("Path"), all[4].find("C:\\P\\av.exe"));
    // Together with the line above this ties header and both rows to one offset, which the regular
    // expressions, accepting any number of spaces, would not notice.
    EXPECT_EQ(all[4].find("C:\\P\\av.exe"), all[5].find("C:\\P\\fw.exe"));
}

// Several products of a kind: one row and one object each; act and forget name one by its GUID.
TEST_F(WscctlTest, SeveralProductsOfAKindAreListedAndNamedByTheirGuid) {
    const std::wstring probe = bin_folder() + L"act_probe.exe";
    ASSERT_EQ(register_product<IWscFWStatus>(probe.c_str(), L"Orvik Firewall"), S_OK);
    const auto other = run_process(bin_folder() + L"isv_client.exe",
                                   L"isv_client register fw \"C:\\Other\\fw.exe\" \"Other Firewall\"");
    ASSERT_EQ(other.exit_code, 0u) << other.output;
    const std::string table = wscctl_ok({L"status"});
    EXPECT_TRUE(
        std::regex_search(table, std::regex("\nfw +Orvik Firewall +.*\nfw +Other Firewall +C:\\\\Other")))
        << table;
    const std::string json = wscctl_ok({L"status", L"--json"});
    std::vector<std::string> guids;
    const std::regex guid_of(
        "\"instance_guid\": \"(\\{[0-9A-F-]{36}\\})\", \"reporting_image\": \"[^\"]+\"\\}");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), guid_of); it != std::sregex_iterator();
         ++it)
        guids.push_back((*it)[1].str());
    ASSERT_EQ(guids.size(), 2u) << json;

    const auto unnamed = wscctl({L"act", L"fw", L"launch"});
    EXPECT_EQ(unnamed.exit_code, 1u);
    EXPECT_NE(unnamed.output.find("2 fw providers are registered: name one with --guid"), std::string::npos)
        << unnamed.output;
    const auto named = wscctl(
        {L"act", L"fw", L"launch", L"--no-wait", L"--guid", std::wstring(guids[0].begin(), guids[0].end())});
    EXPECT_EQ(named.exit_code, 0u) << named.output;
    EXPECT_NE(named.output.find("started \"" + narrow(probe) + "\" /FW /launch"), std::string::npos)
        << named.output;
    const auto unknown =
        wscctl({L"act", L"fw", L"launch", L"--guid", L"{00000000-0000-0000-0000-000000000000}"});
    EXPECT_EQ(unknown.exit_code, 1u) << unknown.output;

    EXPECT_NE(
        wscctl_ok({L"script", L"forget", L"fw", L"--guid", std::wstring(guids[1].begin(), guids[1].end())})
            .find("fw registration forgotten"),
        std::string::npos);
    const std::string left = wscctl_ok({L"status", L"--json"});
    EXPECT_NE(left.find(guids[0]), std::string::npos) << left;
    EXPECT_EQ(left.find(guids[1]), std::string::npos) << left;
}

TEST_F(WscctlTest, ScriptWindowsGivesWindowsOwnProductsAStateUntilAuto) {
    EXPECT_EQ(wscctl_ok({L"script", L"windows", L"defender", L"snoozed"}), "Windows Defender: snoozed\n");
    EXPECT_EQ(wscctl_ok({L"script", L"windows", L"firewall", L"absent"}), "Windows Firewall: absent\n");
    std::string shown = wscctl_ok({L"script", L"show"});
    EXPECT_NE(shown.find("Windows Defender: snoozed\nWindows Firewall: absent\n"), std::string::npos)
        << shown;
    EXPECT_EQ(wscctl_ok({L"script", L"windows", L"Defender", L"AUTO"}),
              "Windows Defender: follows Windows\n");
    shown = wscctl_ok({L"script", L"show"});
    EXPECT_EQ(shown.find("Windows Defender"), std::string::npos) << shown;
    reset_security_center();
    EXPECT_EQ(wscctl_ok({L"script", L"show"}).find("Windows Firewall"), std::string::npos)
        << "a reset forgets it";
}

TEST_F(WscctlTest, JournalListsEveryCallWithProcessThreadArgumentsAndResult) {
    const auto av = make_instance<IWscAVStatus4>();
    const auto as = make_instance<IWscASStatus>();
    ASSERT_TRUE(av && as);
    // The quotes in the name and the backslashes in the path both need escaping in the journal.
    ASSERT_EQ(av->Register(bstr(L"C:\\P\\av.exe"), bstr(L"Orvik \"AV\""), 0, 0), S_OK);
    ASSERT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
    // No antispyware was registered, so the call fails. It must still appear in the journal, with
    // its error as the result.
    ASSERT_EQ(as->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF, FALSE), not_registered);
    ASSERT_EQ(av->UpdateProtectionUpdateSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_ACTION_RECOMMENDED), S_OK);
    // Starts as TRUE, so the 0 expected in the journal is the value the call answered and not the
    // one passed in.
    BOOL enforced = TRUE;
    ASSERT_EQ(av->IsDefaultProductEnforced(&enforced), S_OK);

    const auto result = wscctl({L"journal"});
    EXPECT_EQ(result.exit_code, 0u);
    // The ids are those of this process and thread: the journal names the caller of the interface,
    // not the server that carried out the call.
    const std::string prefix = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z " +
                               std::to_string(GetCurrentProcessId()) + " " +
                               std::to_string(GetCurrentThreadId()) + " ";
    // Escaping is stacked three deep. Eight backslashes in the source are four in the expression,
    // which match two in the output, which stand for one in the path. Results are eight hex
    // digits, and states print as numbers, ON as 0 and OFF as 1.
    const std::string expected[] = {
        "IWscAVStatus4\\.Register\\(path=\"C:\\\\\\\\P\\\\\\\\av\\.exe\", name=\"Orvik \\\\\"AV\\\\\"\", 0, "
        "0\\) = "
        "0x00000000",
        "IWscAVStatus4\\.UpdateStatus\\(state=0, signatures=1\\) = 0x00000000",
        "IWscASStatus\\.UpdateStatus\\(state=1, signatures=0\\) = 0x80070002",
        "IWscAVStatus4\\.UpdateProtectionUpdateSubstatus\\(status=2\\) = 0x00000000",
        "IWscAVStatus4\\.IsDefaultProductEnforced\\(out enforced=0\\) = 0x00000000",
    };
    std::istringstream lines(result.output);
    std::string line;
    std::size_t index = 0;
    while (std::getline(lines, line)) {
        // Must stop the test before expected is indexed past its end. The check after the loop
        // catches the opposite case, too few lines.
        ASSERT_LT(index, std::size(expected)) << "extra line: " << line;
        EXPECT_TRUE(std::regex_match(line, std::regex(prefix + expected[index]))) << line;
        ++index;
    }
    EXPECT_EQ(index, std::size(expected)) << result.output;

    const auto json = wscctl({L"journal", L"--json"});
    // Looks up the failed call, so the JSON form is shown to keep the error as well. The time is
    // left out of the search because it is not known beforehand.
    EXPECT_NE(
        json.output.find("\"pid\": " + std::to_string(GetCurrentProcessId()) +
                         ", \"tid\": " + std::to_string(GetCurrentThreadId()) +
                         ", \"interface\": \"IWscASStatus\", \"method\": \"UpdateStatus\", \"arguments\": "
                         "\"state=1, signatures=0\", \"result\": \"0x80070002\"}"),
        std::string::npos)
        << json.output;
    EXPECT_EQ(wscctl({L"journal", L"--clear"}).exit_code, 0u);
    // Empty output also shows that wscctl's own journal and clear commands leave no entries.
    EXPECT_EQ(wscctl({L"journal"}).output, "");
}

TEST_F(WscctlTest, TabsAndLineBreaksInANameKeepTheJournalOneLineACall) {
    // A tab, a line break and a trailing backslash in one name; the last would escape the closing
    // quote if printed as it is.
    ASSERT_EQ(register_product<IWscFWStatus>(L"C:\\P\\fw.exe", L"A\tB\nC\\"), S_OK);
    ASSERT_EQ(register_product<IWscFWStatus>(L"C:\\P\\fw.exe", L"Plain"), S_OK);
    const auto lines = wscctl({L"journal"});
    // Two calls give two line breaks. If the name's own break were printed raw, there would be
    // three.
    EXPECT_EQ(std::count(lines.output.begin(), lines.output.end(), '\n'), 2) << lines.output;
    // In a raw string the backslashes are literal: the output holds a backslash and a t where the
    // name had a tab.
    EXPECT_NE(lines.output.find(
                  R"(IWscFWStatus.Register(path="C:\\P\\fw.exe", name="A\tB\nC\\", 0, 0) = 0x00000000)"),
              std::string::npos)
        << lines.output;
    // The display name itself is kept as given.
    const auto json = wscctl({L"status", L"--json"});
    // The second registration of the same path replaced the name, so Plain is shown now.
    // Registering the first name again below puts it back for the JSON check.
    EXPECT_NE(json.output.find(R"("display_name": "Plain")"), std::string::npos) << json.output;
    ASSERT_EQ(register_product<IWscFWStatus>(L"C:\\P\\fw.exe", L"A\tB\nC\\"), S_OK);
    EXPECT_NE(wscctl({L"status", L"--json"}).output.find(R"("display_name": "A\tB\nC\\")"),
              std::string::npos);
}

TEST_F(WscctlTest, ScriptShowListsTheScriptsAndClearForgetsThem) {
    // Targets are typed here in lower case and shown below in their proper spelling, so matching
    // ignores case.
    ASSERT_EQ(wscctl({L"script", L"updatestatus", L"pending", L"5"}).exit_code, 0u);
    ASSERT_EQ(wscctl({L"script", L"iwscfwstatus.register", L"fail", L"2", L"0x80004005"}).exit_code, 0u);
    ASSERT_EQ(wscctl({L"script", L"Unregister", L"delay", L"250"}).exit_code, 0u);
    ASSERT_EQ(wscctl({L"script", L"enforced", L"yes"}).exit_code, 0u);
    auto shown = wscctl({L"script", L"show"});
    // After the target come the pending count, the fail count, the result to fail with and the
    // delay. This script set fail 2 with 0x80004005, so pending and delay stay 0.
    EXPECT_TRUE(std::regex_search(shown.output, std::regex("IWscFWStatus\\.Register +0 +2 +0x80004005 +0\n")))
        << shown.output;
    EXPECT_TRUE(std::regex_search(shown.output, std::regex("UpdateStatus +5 +0 +0x00000000 +0\n")))
        << shown.output;
    EXPECT_TRUE(std::regex_search(shown.output, std::regex("Unregister +0 +0 +0x00000000 +250\n")))
        << shown.output;
    EXPECT_NE(shown.output.find("IsDefaultProductEnforced answers: yes"), std::string::npos) << shown.output;
    ASSERT_EQ(wscctl({L"script", L"UpdateStatus", L"clear"}).exit_code, 0u);
    // Clearing one target removes its line alone; the scripts for the other targets last until the
    // bare clear below.
    EXPECT_EQ(wscctl({L"script", L"show"}).output.find("UpdateStatus"), std::string::npos);
    ASSERT_EQ(wscctl({L"script", L"clear"}).exit_code, 0u);
    EXPECT_NE(wscctl({L"script", L"show"}).output.find("No scripts."), std::string::npos);
}

TEST_F(WscctlTest, ActStartsTheRegisteredExecutableWithModeAndRequest) {
    const std::wstring probe = bin_folder() + L"act_probe.exe";
    const std::wstring output = bin_folder() + L"act_probe.out";
    ASSERT_EQ(register_product<IWscASStatus>(probe.c_str(), L"Orvik"), S_OK);
    // Set in the test process so that child processes inherit it. It is removed right after the
    // command, so the later --no-wait run does not get it.
    SetEnvironmentVariableW(L"ACT_PROBE_OUTPUT", output.c_str());
    const auto result = wscctl({L"act", L"as", L"disable"});
    SetEnvironmentVariableW(L"ACT_PROBE_OUTPUT", nullptr);
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    // The 7 is the exit code of the started program, which wscctl prints while itself exiting with
    // 0: running the program counts as success whatever it returns.
    EXPECT_NE(result.output.find("exit code 7 (0x00000007)"), std::string::npos) << result.output;
    // The output is raw wide characters, so it is read in binary mode; text mode would alter bytes
    // that look like line ends.
    std::ifstream file(std::filesystem::path(output), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Windows refuses to delete a file that is still open without delete sharing, so the stream is
    // closed first.
    file.close();
    DeleteFileW(output.c_str());
    // The byte count is divided by the size of wchar_t, 2 on Windows: 20 bytes make 10 characters.
    const std::wstring command_line(reinterpret_cast<const wchar_t*>(bytes.data()),
                                    bytes.size() / sizeof(wchar_t));
    EXPECT_EQ(command_line, L"\"" + probe + L"\" /AS /disable") << narrow(command_line);

    // Without waiting no exit code can be known, so the process id is printed in its place.
    const auto no_wait = wscctl({L"act", L"as", L"launch", L"--no-wait"});
    EXPECT_EQ(no_wait.exit_code, 0u) << no_wait.output;
    EXPECT_NE(no_wait.output.find("/AS /launch (pid "), std::string::npos) << no_wait.output;
    EXPECT_EQ(no_wait.output.find("exit code"), std::string::npos) << no_wait.output;

    const auto unregistered = wscctl({L"act", L"fw", L"launch"});
    // A missing provider is a failure at run time and gives 1, while bad arguments give 2.
    EXPECT_EQ(unregistered.exit_code, 1u);
    EXPECT_NE(unregistered.output.find("no fw provider is registered"), std::string::npos)
        << unregistered.output;
}

TEST_F(WscctlTest, ServiceCommandsStopDisableEnableAndStart) {
    struct step {
        const wchar_t* action;
        DWORD exit_code;
        const char* shown;
    };
    // The order matters, as each step starts from the state the one before left: start fails
    // because the service was just disabled, and works once it is enabled again. The last steps
    // leave it running with automatic start, as a reset has it.
    const step steps[] = {
        {L"stop", 0, "wscsvc: stopped (start auto)"},
        {L"disable", 0, "wscsvc: stopped (start disabled)"},
        {L"start", 1, "cannot start wscsvc: error 1058"},  // ERROR_SERVICE_DISABLED
        {L"enable --demand", 0, "wscsvc: stopped (start demand)"},
        {L"enable", 0, "wscsvc: stopped (start auto)"},
        {L"start", 0, "wscsvc: running (start auto)"},
        {L"status", 0, "wscsvc: running (start auto)"},
    };
    for (const step& s : steps) {
        std::vector<std::wstring> arguments{L"service"};
        // Splits the action at blanks, so "enable --demand" becomes two arguments and the command
        // is service enable --demand.
        std::wistringstream words(s.action);
        for (std::wstring word; words >> word;)
            arguments.push_back(word);
        const auto result = wscctl(arguments);
        EXPECT_EQ(result.exit_code, s.exit_code) << narrow(s.action) << ": " << result.output;
        EXPECT_NE(result.output.find(s.shown), std::string::npos)
            << narrow(s.action) << ": " << result.output;
    }
}

// The name serves twice, in failure messages through PrintTo and as the suffix of the test's name.
// GoogleTest finds PrintTo by argument-dependent lookup; without it the parameter would be printed
// as raw bytes.
struct bad_arguments {
    const char* name;
    std::vector<std::wstring> arguments;
    friend void PrintTo(const bad_arguments& c, std::ostream* os) { *os << c.name; }
};

// Needs no COM and no reset: these command lines are expected to be refused whatever state the
// security center is in.
class WscctlBadArgumentsTest : public ::testing::TestWithParam<bad_arguments> {};

TEST_P(WscctlBadArgumentsTest, PrintUsageAndExitWith2) {
    const auto result = wscctl(GetParam().arguments);
    EXPECT_EQ(result.exit_code, 2u) << result.output;
    EXPECT_NE(result.output.find("usage: wscctl COMMAND [ARGUMENTS]"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WscctlBadArgumentsTest,
    ::testing::Values(
        bad_arguments{"NoCommand", {}}, bad_arguments{"UnknownCommand", {L"bogus"}},
        bad_arguments{"StatusOption", {L"status", L"--xml"}},
        bad_arguments{"JournalBothOptions", {L"journal", L"--json", L"--clear"}},
        bad_arguments{"ScriptAlone", {L"script"}},
        bad_arguments{"ScriptUnknownMethod", {L"script", L"Launch", L"pending", L"1"}},
        bad_arguments{"ScriptUnknownInterface", {L"script", L"IWscXXStatus.Register", L"pending", L"1"}},
        bad_arguments{"ScriptCountNotANumber", {L"script", L"Register", L"pending", L"many"}},
        bad_arguments{"ScriptNegativeCount", {L"script", L"Register", L"pending", L"-1"}},
        // wcstoul reads a blank and a sign first: " -1" was once taken as 4294967295.
        bad_arguments{"ScriptBlankNegativeCount", {L"script", L"Register", L"pending", L" -1"}},
        bad_arguments{"ScriptCountPast32Bits", {L"script", L"Register", L"pending", L"4294967296"}},
        bad_arguments{"ScriptResultBelow32Bits", {L"script", L"Register", L"fail", L"1", L"-2147483649"}},
        bad_arguments{"ScriptFailWithoutResult", {L"script", L"Register", L"fail", L"1"}},
        bad_arguments{"ScriptUnknownAction", {L"script", L"Register", L"sometimes"}},
        bad_arguments{"ScriptForgetUnknownKind", {L"script", L"forget", L"xx"}},
        bad_arguments{"ScriptEnforcedMaybe", {L"script", L"enforced", L"maybe"}},
        bad_arguments{"ScriptCallerCheckMaybe", {L"script", L"caller-check", L"maybe"}},
        bad_arguments{"ScriptCallerCheckAlone", {L"script", L"caller-check"}},
        bad_arguments{"ScriptWindowsUnknownProduct", {L"script", L"windows", L"updates", L"on"}},
        bad_arguments{"ScriptWindowsUnknownState", {L"script", L"windows", L"defender", L"passive"}},
        bad_arguments{"ScriptWindowsStateMissing", {L"script", L"windows", L"firewall"}},
        bad_arguments{"ScriptForgetGuidMissing", {L"script", L"forget", L"av", L"--guid"}},
        bad_arguments{"ScriptForgetGuidMalformed", {L"script", L"forget", L"av", L"--guid", L"1234"}},
        bad_arguments{"ActGuidTwice",
                      {L"act", L"av", L"enable", L"--guid", L"{00000000-0000-0000-0000-000000000000}",
                       L"--guid", L"{00000000-0000-0000-0000-000000000001}"}},
        bad_arguments{"ServiceRestart", {L"service", L"restart"}},
        bad_arguments{"ServiceAlone", {L"service"}},
        bad_arguments{"ServiceStopDemand", {L"service", L"stop", L"--demand"}},
        bad_arguments{"ResetWithArgument", {L"reset", L"all"}}, bad_arguments{"ActKindOnly", {L"act", L"av"}},
        bad_arguments{"ActUnknownKind", {L"act", L"xx", L"enable"}},
        bad_arguments{"ActUnknownRequest", {L"act", L"av", L"upgrade"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WscctlHelpTest, HelpDocumentsEveryCommand) {
    const auto result = wscctl({L"help"});
    EXPECT_EQ(result.exit_code, 0u);
    for (const char* command :
         {"wscctl status", "wscctl journal", "wscctl script TARGET pending", "wscctl script TARGET fail",
          "wscctl script TARGET delay", "wscctl script forget", "wscctl script enforced",
          "wscctl script caller-check", "wscctl script windows", "wscctl service", "wscctl reset",
          "wscctl act"})
        EXPECT_NE(result.output.find(command), std::string::npos) << command;
}

}  // namespace
