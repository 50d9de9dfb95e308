// The relay meeting other relays and its own end: two service processes reporting at once against one
// Security Center, and a relay ended in the middle of a registration. What Security Center shows, its
// journal and the registered names under the Wsc key must agree afterwards.
#include "fault_report.h"
#include "standin.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

namespace {

using seccenter_test::narrow;
using ::testing::HasSubstr;
using wsc_test::report_fault;
using wsc_test::run_process;

const wchar_t* const service = L"C:\\Program Files\\Orvik Software\\Orvik\\OrvikSvc.exe";
const wchar_t* const wsc_subkey = L"SOFTWARE\\Orvik Software\\Orvik\\Wsc";

// Blocks until the service process ends and returns its exit code. The path is passed twice: as
// the program to start and, quoted because of its spaces, as the first word of the command line.
DWORD svc(const std::wstring& options) {
    return run_process(service, L"\"" + std::wstring(service) + L"\" " + options, {}, 120000).exit_code;
}

std::string wscctl(const std::vector<std::wstring>& arguments) {
    return seccenter_test::wscctl_ok(arguments);
}

std::vector<std::string> calls(const std::string& start) {
    return seccenter_test::journal_calls(start);
}

// The value of a JSON text field in a provider's object ("" when absent or null).
std::string field(const std::string& object, const std::string& name) {
    // The key ends with the value's opening quote, so a null, which has none, is not found. For
    // name "state" it is 10 characters long, and in "state": "on" the text from at + 10 up to the
    // next quote is on.
    const std::string key = "\"" + name + "\": \"";
    const std::size_t at = object.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + key.size();
    return object.substr(start, object.find('"', start) - start);
}

// How many providers of `kind` Security Center shows.
std::size_t providers_of(const std::string& kind) {
    const std::string json = wscctl({L"status", L"--json"});
    // Counts textual matches, so "kind" has to be the first member of a provider's object, with
    // exactly this spacing.
    const std::string key = "{\"kind\": \"" + kind + "\"";
    std::size_t count = 0;
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1))
        ++count;
    return count;
}

// The text of the first provider of `kind`, from its opening brace through the next closing one,
// or "" when there is none. The object must hold no nested braces, or it would be cut short.
std::string provider(const std::string& kind) {
    const std::string json = wscctl({L"status", L"--json"});
    const std::size_t at = json.find("{\"kind\": \"" + kind + "\"");
    return at == std::string::npos ? std::string() : json.substr(at, json.find('}', at) - at + 1);
}

std::string registered_name(const wchar_t* value_name) {
    wchar_t value[256] = {};
    DWORD size = sizeof value;
    // Every failure reads as "<absent>", not only a missing value: also one that is no REG_SZ, or
    // that does not fit the 256 characters. The size goes in as bytes.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wsc_subkey, value_name, RRF_RT_REG_SZ, nullptr, value, &size) != 0)
        return "<absent>";
    return narrow(value);
}

// The registered names agree with what Security Center shows for each kind.
void expect_names_agree(const char* kind, const wchar_t* value_name) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    const std::string shown = provider(kind);
    ASSERT_NE(shown, "") << kind << " is not registered";
    EXPECT_EQ(registered_name(value_name), field(shown, "display_name")) << kind;
}

// A process of the relay started by the service process `parent`, or 0.
DWORD relay_of(DWORD parent) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"wsc_relay.exe") == 0)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// Each test starts from a reset Security Center and without the Wsc key, so names registered by an
// earlier test cannot satisfy a check. The key may be missing already; that result is ignored.
class RelayFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        seccenter_test::reset_security_center();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, wsc_subkey);
    }
};

TEST_F(RelayFaultTest, TwoRelaysAtOnceLeaveOneConsistentRegistration) {
    // launch::async gives each service process its own thread. The default policy may defer a call
    // until get(), and the two would then run one after the other.
    auto first = std::async(std::launch::async, [] { return svc(L"/svc /register /av_as /firewall"); });
    auto second = std::async(std::launch::async, [] { return svc(L"/svc /register /av_as /firewall"); });
    const DWORD first_code = first.get(), second_code = second.get();
    EXPECT_EQ(first_code, 0u);
    EXPECT_EQ(second_code, 0u);
    // One registration per kind: Security Center shows one provider of each, registered by one Register
    // call of each relay.
    std::string registrations;
    for (const auto& [kind, method] :
         {std::pair{"av", "IWscAVStatus4.Register("}, std::pair{"as", "IWscASStatus.Register("},
          std::pair{"fw", "IWscFWStatus.Register("}}) {
        // Two Register calls but one provider shown: the second relay's call must not add a
        // duplicate.
        const std::size_t shown = providers_of(kind), registered = calls(method).size();
        EXPECT_EQ(shown, 1u) << kind;
        EXPECT_EQ(registered, 2u) << kind << ": Register calls";
        registrations += std::string(registrations.empty() ? "" : ", ") + kind + " " + std::to_string(shown) +
                         " shown, " + std::to_string(registered) + " Register calls";
    }
    expect_names_agree("av", L"IWscAVStatus4");
    expect_names_agree("as", L"IWscASStatus");
    expect_names_agree("fw", L"IWscFWStatus");

    // Two reports at once with different states: Security Center keeps the one its journal shows last.
    wscctl({L"journal", L"--clear"});
    auto on = std::async(std::launch::async, [] {
        return svc(L"/svc /update /av_as /firewall /state:on /signatures:up_to_date");
    });
    auto off = std::async(std::launch::async, [] {
        return svc(L"/svc /update /av_as /firewall /state:off /signatures:out_of_date");
    });
    const DWORD on_code = on.get(), off_code = off.get();
    EXPECT_EQ(on_code, 0u);
    EXPECT_EQ(off_code, 0u);
    // The journal was cleared before these two runs, so each kind has exactly one UpdateStatus
    // from either relay.
    const std::pair<const char*, const char*> kinds[] = {{"av", "IWscAVStatus4.UpdateStatus("},
                                                         {"as", "IWscASStatus.UpdateStatus("},
                                                         {"fw", "IWscFWStatus.UpdateStatus("}};
    std::string observed;
    for (const auto& [kind, method] : kinds) {
        const auto reports = calls(method);
        // An ASSERT because back() below needs a non-empty list.
        ASSERT_EQ(reports.size(), 2u) << kind;
        // The journal gives the state as a number, 0 for on. Anything else is taken as off, which
        // is enough here because the two runs report only on and off.
        const std::string last_state = reports.back().find("state=0") != std::string::npos ? "on" : "off";
        // Either relay may win, and each kind is judged by itself: antivirus ending off while the
        // firewall ends on still passes, as long as each matches its own last report.
        EXPECT_EQ(field(provider(kind), "state"), last_state) << kind;
        observed += std::string(observed.empty() ? "" : ", ") + kind + " " + field(provider(kind), "state") +
                    " (last reported " + last_state + ")";
    }
    report_fault("two relays reporting at once (register, then update on and off)",
                 "both exit 0, one registration per kind, names agree, state = last report",
                 "exit " + std::to_string(first_code) + "/" + std::to_string(second_code) + ", " +
                     std::to_string(on_code) + "/" + std::to_string(off_code) + "; registrations " +
                     registrations + "; " + observed);
}

TEST_F(RelayFaultTest, RelayEndedInTheMiddleOfARegistrationIsRepairedByTheNextRun) {
    // The antispyware registration takes long enough to end the relay inside it.
    wscctl({L"script", L"IWscASStatus.Register", L"delay", L"5000"});
    // Started directly instead of through svc, which would return only after the end: the test
    // needs the process id while the relay is still running. CreateProcessW may write into the
    // command line, hence the modifiable string.
    std::wstring command = L"\"" + std::wstring(service) + L"\" /svc /register /av_as";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(service, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info))
        << GetLastError();
    CloseHandle(info.hThread);
    DWORD relay = 0;
    // One deadline for both waits: if the first takes 10 s, 20 s are left for the second. A wait
    // that runs out just ends, and the assertions after it report the failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && calls("IWscAVStatus4.Register(").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The antivirus Register is in the journal by now, so the relay has started and can be found
    // under its parent. The open process handle keeps the parent's id from being reused.
    relay = relay_of(info.dwProcessId);
    ASSERT_NE(relay, 0u) << "no relay under the service process";
    // Inside the delayed Register: Security Center journals the delay as it begins.
    while (std::chrono::steady_clock::now() < deadline && calls("script.delay(IWscASStatus.Register").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(calls("script.delay(IWscASStatus.Register").size(), 1u) << "the relay never began the Register";
    const HANDLE relay_process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, relay);
    ASSERT_NE(relay_process, nullptr) << GetLastError();
    // The exit code 9 is a marker: the service process is expected to end with the same code,
    // checked below as killed_code.
    EXPECT_TRUE(TerminateProcess(relay_process, 9));
    // TerminateProcess returns before the process is gone, so its end is awaited.
    WaitForSingleObject(relay_process, 10000);
    CloseHandle(relay_process);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    DWORD killed_code = 0;
    GetExitCodeProcess(info.hProcess, &killed_code);
    CloseHandle(info.hProcess);
    EXPECT_EQ(killed_code, 9u);
    // Taken before the next run changes the state; the report at the end uses these copies too.
    const std::string half_av = provider("av"), half_as = provider("as");
    EXPECT_NE(half_av, "");
    EXPECT_EQ(half_as, "");
    // The name must not be there ahead of its registration: the interrupted kind leaves neither.
    EXPECT_EQ(registered_name(L"IWscASStatus"), "<absent>");

    // Removes the scripted delay, so that the next run's antispyware Register is not held up
    // again.
    wscctl({L"script", L"clear"});
    // An update, not a register: the run has to notice the missing antispyware registration and
    // make it before reporting the state.
    const DWORD repaired = svc(L"/svc /update /av_as /state:on /signatures:up_to_date");
    EXPECT_EQ(repaired, 0u);
    expect_names_agree("av", L"IWscAVStatus4");
    expect_names_agree("as", L"IWscASStatus");
    EXPECT_EQ(field(provider("av"), "state"), "on");
    EXPECT_EQ(field(provider("as"), "state"), "on");
    // The "names" part of the row compares the antispyware name alone, the one missing after the
    // kill; both names were checked above.
    report_fault(
        "relay ended in the middle of a registration (antispyware Register)",
        "antivirus registered, antispyware not; next update exits 0 and registers and reports both",
        std::string("killed run ") + std::to_string(killed_code) + ", av " +
            (half_av.empty() ? "absent" : "registered") + ", as " +
            (half_as.empty() ? "absent" : "registered") + "; next run " + std::to_string(repaired) + ", av " +
            field(provider("av"), "state") + ", as " + field(provider("as"), "state") + ", names " +
            (registered_name(L"IWscASStatus") == field(provider("as"), "display_name") ? "agree" : "differ"));
}

}  // namespace
