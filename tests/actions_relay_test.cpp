// Security Center acting on the product, end to end: the relay of the program folder started with the
// mode options AV, AS and FW (by wscctl act, as Security Center does, or directly), against the engine,
// firewall and user-interface stand-ins, Security Center's journal and the product's log.
#include "standin.h"
#include "support/file_swap.h"
#include "support/log_file.h"
#include "support/process.h"
#include "support/suite_standins.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using seccenter_test::narrow;
using wsc_test::program_folder;
using wsc_test::provider_states;
using wsc_test::standin_call_names;
using wsc_test::standin_calls;
using wsc_test::suitectl_ok;
using strings = std::vector<std::string>;

const std::filesystem::path log_path = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";
const std::wstring relay = std::wstring(program_folder) + L"wsc_relay.exe";

// The relay started with the options after its quoted path, as Security Center starts it.
DWORD run_relay(const std::wstring& options) {
    return wsc_test::run_process(relay, L"\"" + relay + L"\" " + options).exit_code;
}

// `wscctl act KIND REQUEST`: the registered executable started by Security Center; answers its exit code.
DWORD act(const wchar_t* kind, const wchar_t* request) {
    const auto result = seccenter_test::wscctl({L"act", kind, request});
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    const std::size_t at = result.output.find("exit code ");
    EXPECT_NE(at, std::string::npos) << result.output;
    const std::size_t hex = result.output.find("(0x", at);
    return hex == std::string::npos ? ~0u : std::stoul(result.output.substr(hex + 3, 8), nullptr, 16);
}

std::string security_center_journal() {
    return seccenter_test::wscctl({L"journal"}).output;
}

bool reported_status() {
    return security_center_journal().find(".UpdateStatus(") != std::string::npos;
}

std::vector<std::string> log() {
    return wsc_test::log_entries(log_path);
}

bool logged(const std::string& text) {
    return wsc_test::log_contains(log(), text);
}

// Where the settings module keeps the shield provider's ProviderEnabled.
constexpr const wchar_t* provider_setting_key =
    L"SOFTWARE\\Orvik Software\\Orvik\\Settings\\avcfg\\providers\\FileSystemShield\\Common";

void write_provider_setting(DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, provider_setting_key, L"ProviderEnabled", REG_DWORD, &value,
                              sizeof(value)),
              ERROR_SUCCESS);
}

DWORD read_provider_setting() {
    DWORD value = 0xFFFF, size = sizeof(value);
    RegGetValueW(HKEY_LOCAL_MACHINE, provider_setting_key, L"ProviderEnabled", RRF_RT_REG_DWORD, nullptr,
                 &value, &size);
    return value;
}

const std::string engine_opened_and_closed_sequence =
    "brela4h.load, brela4h.BrelaStart, "
    "brela4h.BrelaGetProviderInfoList, brela4h.BrelaStop, "
    "brela4h.unload";

std::string joined(const strings& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

class ActionsRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        seccenter_test::reset_security_center();
        // Security Center knows the product, as after its installation: its service registered it.
        const std::wstring service = std::wstring(program_folder) + L"OrvikSvc.exe";
        ASSERT_EQ(
            wsc_test::run_process(service, L"\"" + service + L"\" /svc /register /av_as /firewall").exit_code,
            0u);
        ASSERT_EQ(seccenter_test::wscctl({L"journal", L"--clear"}).exit_code, 0u);
        wsc_test::reset_standins();
        // A run killed inside a file swap leaves its files behind: the installation comes back first.
        for (const std::wstring& swapped :
             {std::wstring(program_folder) + L"brela4h.dll", std::wstring(program_folder) + L"ksnData.dll",
              seccenter_test::system_folder() + L"ksnData.dll"})
            wsc_test::file_swap::restore(swapped);
        std::error_code ignored;
        std::filesystem::remove(log_path, ignored);
    }
};

TEST_F(ActionsRelayTest, EnableStartsTheShieldAndReportsItOn) {
    write_provider_setting(0);
    EXPECT_EQ(act(L"av", L"enable"), 0u);

    EXPECT_EQ(provider_states(), "FileSystemShield running, MailShield running, WebShield running");
    EXPECT_EQ(
        joined(standin_calls("brela4h.")),
        "brela4h.load(), brela4h.BrelaStart(\"localhost\", 0, 0) = 0, "
        "brela4h.BrelaGetProviderInfoList(count=3: \"FileSystemShield\" 0, \"MailShield\" 1, \"WebShield\" "
        "1) = 0, "
        "brela4h.BrelaProviderStart(record 0 \"FileSystemShield\" state=0) = 0, brela4h.BrelaStop() = 0, "
        "brela4h.unload()");
    for (const auto& call : wsc_test::standin_journal())
        EXPECT_EQ(call.process, "wsc_relay.exe") << call.call;
    EXPECT_EQ(read_provider_setting(), 1u);
    const std::string reported = security_center_journal();
    EXPECT_NE(reported.find("IWscAVStatus4.UpdateStatus(state=0, signatures=1) = 0x00000000"),
              std::string::npos)
        << reported;
    EXPECT_NE(reported.find("IWscASStatus.UpdateStatus(state=0, signatures=1) = 0x00000000"),
              std::string::npos)
        << reported;
    EXPECT_NE(seccenter_test::wscctl({L"status", L"--json"}).output.find("\"state\": \"on\""),
              std::string::npos);
    EXPECT_TRUE(logged("L1 wsc: wsc starting filesystem shield"));
}

// The AV handler's requests that end without the caller check: which keys count, what runs and what is
// left alone.
TEST_F(ActionsRelayTest, AvRequests) {
    struct row {
        const wchar_t* options;
        const char* providers_after;
        const char* provider_calls;  // the engine's provider calls, in order
    };
    const row rows[] = {
        // enable wins over disable: the shield is started, never stopped
        {L"/AV /enable /disable", "FileSystemShield running", "brela4h.BrelaProviderStart"},
        // keys in any letter case, their values ignored
        {L"/av /ENABLE:yes", "FileSystemShield running", "brela4h.BrelaProviderStart"},
        {L"/aV /Enable:no", "FileSystemShield running", "brela4h.BrelaProviderStart"},
        // upgrade only logs; no key at all does nothing
        {L"/AV /upgrade", "FileSystemShield stopped", ""},
        {L"/AV", "FileSystemShield stopped", ""},
        {L"/AV /unknown:1 stray", "FileSystemShield stopped", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(narrow(r.options));
        wsc_test::reset_standins();
        EXPECT_EQ(run_relay(r.options), 0u);
        EXPECT_EQ(provider_states().rfind(r.providers_after, 0), 0u) << provider_states();
        strings provider_calls;
        for (const std::string& name : standin_call_names("brela4h.BrelaProvider"))
            provider_calls.push_back(name);
        EXPECT_EQ(joined(provider_calls), r.provider_calls);
    }
    EXPECT_TRUE(logged("L1 wsc: Upgrading AV."));
}

// No Wine process carries the Security Center service's SID, so every disable request is refused: the
// shield keeps running, the engine is not even loaded and Security Center is told nothing.
TEST_F(ActionsRelayTest, DisableFromOutsideSecurityCenterIsRefused) {
    suitectl_ok({L"script", L"providers", L"FileSystemShield=running", L"MailShield=running"});
    EXPECT_EQ(act(L"av", L"disable"), 5u);
    EXPECT_EQ(run_relay(L"/AS /disable"), 5u);

    EXPECT_EQ(provider_states(), "FileSystemShield running, MailShield running");
    EXPECT_TRUE(standin_calls("brela4h.").empty()) << joined(standin_calls("brela4h."));
    EXPECT_FALSE(reported_status()) << security_center_journal();
    EXPECT_TRUE(logged("code 5: call not allowed"));
    // The version gate let it through: the refusal is the caller check's.
    EXPECT_FALSE(logged("wsc stopping filesystem shield"));
}

TEST_F(ActionsRelayTest, RefusedDisableSkipsTheLaunch) {
    EXPECT_EQ(run_relay(L"/AV /disable /launch"), 5u);
    EXPECT_FALSE(logged("launching UI."));
    Sleep(500);
    EXPECT_TRUE(standin_calls("OrvikUI.").empty());
}

TEST_F(ActionsRelayTest, LaunchStartsTheUserInterfaceWithWsc) {
    EXPECT_EQ(act(L"av", L"launch"), 0u);
    EXPECT_EQ(wsc_test::wait_for_standin_call("OrvikUI."),
              R"(OrvikUI.start("\"C:\\Program Files\\Orvik Software\\Orvik\\OrvikUI.exe\" /wsc"))");
    EXPECT_TRUE(logged("L1 wsc: launching UI."));
}

// Enable and launch in one request: the shield first, then the user interface.
TEST_F(ActionsRelayTest, EnableThenLaunch) {
    EXPECT_EQ(run_relay(L"/AV /launch /enable"), 0u);
    EXPECT_FALSE(wsc_test::wait_for_standin_call("OrvikUI.").empty());
    const strings names = standin_call_names("");
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "OrvikUI.start") << joined(names);
    EXPECT_EQ(provider_states().rfind("FileSystemShield running", 0), 0u);
}

std::string setupctl(const std::wstring& arguments) {
    return wsc_test::run_process(L"C:\\windows\\system32\\setupctl.exe", L"setupctl " + arguments).output;
}

// The operations of the setup runs in the setup journal, in order.
strings setup_operations() {
    const std::string journal = setupctl(L"journal");
    strings operations;
    for (std::size_t at = journal.find(" setupkit "); at != std::string::npos;
         at = journal.find(" setupkit ", at + 1)) {
        const std::size_t copy_end = journal.find(' ', at + 10);
        const std::size_t operation_end = journal.find(' ', copy_end + 1);
        operations.push_back(journal.substr(copy_end + 1, operation_end - copy_end - 1));
    }
    return operations;
}

// The update runs the setup program twice, the second time from its new directory; nothing else is
// touched and nothing is reported.
TEST_F(ActionsRelayTest, UpdateRunsBothSetupOperations) {
    setupctl(L"reset");
    EXPECT_EQ(act(L"av", L"update"), 0u);
    EXPECT_TRUE(logged("L1 wsc: Updating AV."));
    EXPECT_EQ(joined(setup_operations()), "update_setup, update_vps_and_program") << setupctl(L"journal");
    EXPECT_TRUE(standin_calls("").empty());
    setupctl(L"reset");
}

// A first setup run ending with 1603 is the last one, and its code ends the request.
TEST_F(ActionsRelayTest, UpdateEndsWithTheSetupsExitCode) {
    setupctl(L"reset");
    setupctl(L"script update_setup exit 1603");
    EXPECT_EQ(act(L"av", L"update"), 1603u);
    EXPECT_TRUE(logged("code 1603: setup run failed"));
    EXPECT_EQ(joined(setup_operations()), "update_setup") << setupctl(L"journal");
    setupctl(L"reset");
}

TEST_F(ActionsRelayTest, AntispywareRequests) {
    EXPECT_EQ(run_relay(L"/AS /enable /disable"), 0u);
    EXPECT_EQ(provider_states().rfind("FileSystemShield running", 0), 0u);
    EXPECT_EQ(joined(standin_call_names("brela4h.BrelaProvider")), "brela4h.BrelaProviderStart");

    for (const wchar_t* options : {L"/AS /launch", L"/AS /update", L"/AS"}) {
        EXPECT_EQ(run_relay(options), 0xFFFFFFFFu) << narrow(options);
    }
    EXPECT_TRUE(logged("code -1: unsupported cmdline options: \"" + narrow(relay) + "\" /AS /launch]"));
    EXPECT_TRUE(logged("code -1: unsupported cmdline options: \"" + narrow(relay) + "\" /AS]"));
}

TEST_F(ActionsRelayTest, FirewallEnableStartsTheFirewall) {
    EXPECT_EQ(act(L"fw", L"enable"), 0u);
    EXPECT_EQ(wsc_test::firewall_state(), "running");
    EXPECT_EQ(joined(standin_calls("ksnData.")),
              "ksnData.load(), ksnData.ksnGetFirewall(0) = 0, ksnData.firewall.start(0) = 0, "
              "ksnData.ksnFreeFirewall(0) = 0, ksnData.unload()");
    EXPECT_TRUE(logged("L1 wsc: Starting FW."));
}

TEST_F(ActionsRelayTest, FirewallRequests) {
    // enable and launch: only the firewall is started
    EXPECT_EQ(run_relay(L"/FW /enable /launch"), 0u);
    EXPECT_EQ(wsc_test::firewall_state(), "running");
    // The run logs the UI's start before it makes it, so the log tells at once; the journal after a moment
    // also catches a start made some other way.
    EXPECT_FALSE(logged("launching UI."));
    Sleep(500);
    EXPECT_TRUE(standin_calls("OrvikUI.").empty());

    EXPECT_EQ(run_relay(L"/FW /disable"), 0xFFFFFFFFu);
    EXPECT_TRUE(logged("code -1: unsupported cmdline options: \"" + narrow(relay) + "\" /disable /FW]"));

    EXPECT_EQ(run_relay(L"/fw /LAUNCH"), 0u);
    EXPECT_EQ(wsc_test::wait_for_standin_call("OrvikUI."),
              R"(OrvikUI.start("\"C:\\Program Files\\Orvik Software\\Orvik\\OrvikUI.exe\" /wsc"))");
}

// The firewall library's failures end the run with its status; the firewall is freed only once it was
// got, and the library is let go either way.
TEST_F(ActionsRelayTest, FirewallFailures) {
    suitectl_ok({L"script", L"ksnGetFirewall", L"2"});
    EXPECT_EQ(run_relay(L"/FW /enable"), 2u);
    EXPECT_EQ(joined(standin_calls("ksnData.")),
              "ksnData.load(), ksnData.ksnGetFirewall(0) = 2, ksnData.unload()");
    EXPECT_TRUE(logged("code 2: cannot get firewall"));

    wsc_test::reset_standins();
    suitectl_ok({L"script", L"firewall.start", L"1"});
    EXPECT_EQ(run_relay(L"/FW /enable"), 1u);
    EXPECT_EQ(joined(standin_calls("ksnData.")),
              "ksnData.load(), ksnData.ksnGetFirewall(0) = 0, ksnData.firewall.start(0) = 1, "
              "ksnData.ksnFreeFirewall(0) = 0, ksnData.unload()");
    EXPECT_TRUE(logged("code 1: start firewall error"));
    EXPECT_EQ(wsc_test::firewall_state(), "stopped");
}

// How the engine's answers and provider lists end an enable request.
TEST_F(ActionsRelayTest, EngineAnswers) {
    struct row {
        const char* name;
        std::vector<std::wstring> providers;  // empty: the installed list
        std::vector<std::wstring> script;     // CALL STATUS pairs for suitectl script
        DWORD exit_code;
        const char* brela_calls;  // the engine's calls, without load and unload
        bool reported;
        const char* log_text;
    };
    const row rows[] = {
        {"lower-case name",
         {L"filesystemshield=stopped", L"WebShield=stopped"},
         {},
         0,
         "BrelaStart, BrelaGetProviderInfoList, BrelaProviderStart(record 0 \"filesystemshield\" state=0) = "
         "0, "
         "BrelaStop",
         true,
         ""},
        {"two shield records in list order",
         {L"FileSystemShield=stopped", L"MailShield=stopped", L"FileSystemShield=paused"},
         {},
         0,
         "BrelaStart, BrelaGetProviderInfoList, BrelaProviderStart(record 0 \"FileSystemShield\" state=0) = "
         "0, "
         "BrelaProviderResume(record 2 \"FileSystemShield\" state=2) = 0, BrelaStop",
         true,
         ""},
        {"a running shield is left alone",
         {L"FileSystemShield=running"},
         {},
         0,
         "BrelaStart, BrelaGetProviderInfoList, BrelaStop",
         true,
         ""},
        {"an empty list", {L"-"}, {}, 0, "BrelaStart, BrelaGetProviderInfoList, BrelaStop", true, ""},
        {"BrelaStart fails", {}, {L"BrelaStart", L"5"}, 5, "BrelaStart", false, "code 5: BrelaStart failed"},
        {"BrelaStop fails",
         {},
         {L"BrelaStop", L"3"},
         0,
         "BrelaStart, BrelaGetProviderInfoList, BrelaProviderStart(record 0 \"FileSystemShield\" state=0) = "
         "0, "
         "BrelaStop",
         true,
         "L4 wsc: brelastop failed 3"},
        {"a null list",
         {},
         {L"BrelaGetProviderInfoList", L"null"},
         0xFFFFFFFF,
         "BrelaStart, BrelaGetProviderInfoList, BrelaStop",
         false,
         "code -1: no providers returned"},
        {"the list fails",
         {},
         {L"BrelaGetProviderInfoList", L"4"},
         4,
         "BrelaStart, BrelaGetProviderInfoList, BrelaStop",
         false,
         "code 4: provider info failes"},
        {"the provider start fails",
         {},
         {L"BrelaProviderStart", L"6"},
         6,
         "BrelaStart, BrelaGetProviderInfoList, BrelaProviderStart(record 0 \"FileSystemShield\" state=0) = "
         "6, "
         "BrelaStop",
         false,
         "code 6: provider start"},
        {"the provider resume fails",
         {L"FileSystemShield=paused"},
         {L"BrelaProviderResume", L"7"},
         7,
         "BrelaStart, BrelaGetProviderInfoList, BrelaProviderResume(record 0 \"FileSystemShield\" state=2) = "
         "7, "
         "BrelaStop",
         false,
         "code 7: provider resume"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        wsc_test::reset_standins();
        ASSERT_EQ(seccenter_test::wscctl({L"journal", L"--clear"}).exit_code, 0u);
        std::error_code ignored;
        std::filesystem::remove(log_path, ignored);
        if (!r.providers.empty()) {
            std::vector<std::wstring> args{L"script", L"providers"};
            if (r.providers.front() != L"-")
                args.insert(args.end(), r.providers.begin(), r.providers.end());
            suitectl_ok(args);
        }
        if (!r.script.empty())
            suitectl_ok({L"script", r.script[0], r.script[1]});

        EXPECT_EQ(run_relay(L"/AV /enable"), r.exit_code);
        strings calls = standin_calls("brela4h.");
        // Loaded and let go on every path.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.front(), "brela4h.load()");
        EXPECT_EQ(calls.back(), "brela4h.unload()");
        strings middle;
        for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
            std::string call = calls[i].substr(std::string("brela4h.").size());
            // Provider calls with their arguments, the others by name.
            if (call.rfind("BrelaProvider", 0) != 0)
                call = call.substr(0, call.find('('));
            middle.push_back(call);
        }
        EXPECT_EQ(joined(middle), r.brela_calls);
        EXPECT_EQ(reported_status(), r.reported) << security_center_journal();
        if (*r.log_text) {
            EXPECT_TRUE(logged(r.log_text)) << r.log_text;
        }
    }
}

// An engine library without BrelaProviderStop: the open fails naming it, before BrelaStart is called.
TEST_F(ActionsRelayTest, MissingEngineExport) {
    DWORD exit_code = 0;
    {
        const wsc_test::file_swap engine(std::wstring(program_folder) + L"brela4h.dll",
                                         wsc_test::bin_folder() + L"missing-export\\brela4h.dll");
        exit_code = run_relay(L"/AV /enable");
    }

    EXPECT_EQ(exit_code, static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(logged("code 127: GetProcAddress (BrelaProviderStop)"));
    EXPECT_EQ(joined(standin_calls("brela4h.")), "brela4h.load(), brela4h.unload()");
    EXPECT_FALSE(reported_status());
}

// The firewall library is taken from the program folder, else the system folder, never from the search
// order: a ksnData.dll in the current folder or on the path is not loaded.
TEST_F(ActionsRelayTest, FirewallLibraryIsLoadedByFullPath) {
    const std::filesystem::path installed = std::wstring(program_folder) + L"ksnData.dll";
    wsc_test::temp_folder planted(L"planted_ksnData");
    std::filesystem::copy_file(installed, planted.path() / L"ksnData.dll");
    DWORD exit_code = 0;
    {
        const wsc_test::file_swap removed(installed);
        wchar_t previous[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, previous);
        SetCurrentDirectoryW(planted.path().c_str());
        exit_code = wsc_test::run_process(relay, L"\"" + relay + L"\" /FW /enable",
                                          {{L"PATH", planted.path().wstring()}})
                        .exit_code;
        SetCurrentDirectoryW(previous);
    }

    EXPECT_EQ(exit_code, 0xFFFFFFFFu);
    EXPECT_TRUE(logged("code -1: cannot load ksnData.dll"));
    EXPECT_TRUE(standin_calls("ksnData.").empty()) << joined(standin_calls("ksnData."));
    EXPECT_EQ(wsc_test::firewall_state(), "stopped");
}

TEST_F(ActionsRelayTest, FirewallLibraryFromTheSystemFolder) {
    const std::filesystem::path installed = std::wstring(program_folder) + L"ksnData.dll";
    DWORD exit_code = 0;
    {
        const wsc_test::file_swap system_copy(seccenter_test::system_folder() + L"ksnData.dll", installed);
        const wsc_test::file_swap removed(installed);
        exit_code = run_relay(L"/FW /enable");
    }

    EXPECT_EQ(exit_code, 0u);
    EXPECT_EQ(wsc_test::firewall_state(), "running");
}

// The settings call of the shield sequences is not caught: a provider call that raises ends the request
// with that failure, the engine's providers as they were and Security Center told nothing. (A settings
// module that cannot be had ends every run earlier, in the crash guard's installation; the shield
// sequences' own unit tests cover it.)
TEST_F(ActionsRelayTest, SettingsFailureEndsTheShieldSequence) {
    for (const wchar_t* options : {L"/AV /enable", L"/AS /enable"}) {
        SCOPED_TRACE(narrow(options));
        wsc_test::reset_standins();
        ASSERT_EQ(seccenter_test::wscctl({L"journal", L"--clear"}).exit_code, 0u);
        std::error_code ignored;
        std::filesystem::remove(log_path, ignored);
        // A stored value that is not a REG_DWORD: the settings module's provider call raises.
        const wchar_t text[] = L"1";
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, provider_setting_key, L"ProviderEnabled", REG_SZ, text,
                                  sizeof(text)),
                  ERROR_SUCCESS);
        const DWORD exit_code = run_relay(options);
        write_provider_setting(1);

        EXPECT_EQ(exit_code, 31u) << "a standard exception from another module";
        EXPECT_TRUE(logged("settings value is not a REG_DWORD"));
        EXPECT_EQ(provider_states(), "FileSystemShield stopped, MailShield running, WebShield running");
        EXPECT_EQ(joined(standin_call_names("brela4h.")),
                  "brela4h.load, brela4h.BrelaStart, brela4h.BrelaStop, brela4h.unload");
        EXPECT_FALSE(reported_status()) << security_center_journal();
    }
}

}  // namespace
