// Reporting end to end: the antivirus service stand-in of the program folder starts the relay with /svc
// commands, and the stand-in Security Center's journal and status, the registry and wsc.log show what
// happened.
#include "standin.h"
#include "support/log_file.h"
#include "support/process.h"

#include <imagehlp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

using seccenter_test::narrow;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using wsc_test::run_process;
using clock_type = std::chrono::steady_clock;

const wchar_t* const service = L"C:\\Program Files\\Orvik Software\\Orvik\\OrvikSvc.exe";
const wchar_t* const log_file = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";
const wchar_t* const wsc_subkey = L"SOFTWARE\\Orvik Software\\Orvik\\Wsc";
const wchar_t* const policy_key = L"SOFTWARE\\Policies\\Microsoft\\Windows Defender";

DWORD svc(const std::wstring& options) {
    return run_process(service, L"\"" + std::wstring(service) + L"\" " + options, {}, 120000).exit_code;
}

std::string wscctl(const std::vector<std::wstring>& arguments) {
    return seccenter_test::wscctl_ok(arguments);
}

[[maybe_unused]] std::vector<std::string> calls(const std::string& start = "IWsc") {
    return seccenter_test::journal_calls(start);
}

[[maybe_unused]] std::string provider(const std::string& kind) {
    const std::string json = wscctl({L"status", L"--json"});
    const std::size_t at = json.find("{\"kind\": \"" + kind + "\"");
    return at == std::string::npos ? std::string() : json.substr(at, json.find('}', at) - at + 1);
}

std::vector<std::string> log_entries() {
    return wsc_test::log_entries(log_file);
}

bool logged(const std::string& text) {
    return wsc_test::log_contains(log_entries(), text);
}

class ReportingSvcTest : public ::testing::Test {
protected:
    void SetUp() override {
        seccenter_test::reset_security_center();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, wsc_subkey);
        std::error_code ignored;
        std::filesystem::remove(log_file, ignored);
    }
    void TearDown() override {
        seccenter_test::wscctl({L"service", L"enable"});
        seccenter_test::wscctl({L"service", L"start"});
    }
};

#if !WSC_DEFENDER_SWITCH_ACTS

TEST_F(ReportingSvcTest, RegisterUpdateAndUnregisterBothProducts) {
    EXPECT_EQ(svc(L"/svc /register /av_as /firewall"), 0u);
    EXPECT_THAT(calls(),
                ElementsAre(StartsWith("IWscAVStatus4.Register("), StartsWith("IWscASStatus.Register("),
                            StartsWith("IWscFWStatus.Register(")));
    // The registered path is the process image: the relay in the program folder.
    EXPECT_THAT(provider("av"), HasSubstr("Orvik\\\\wsc_relay.exe"));

    wscctl({L"journal", L"--clear"});
    EXPECT_EQ(svc(L"/svc /update /av_as /firewall /state:on /signatures:up_to_date /prot_sub:2"), 0u);
    EXPECT_THAT(provider("av"), HasSubstr("\"state\": \"on\", \"signatures\": \"up_to_date\""));
    EXPECT_THAT(provider("av"), HasSubstr("\"protection_update_substatus\": \"action_recommended\""));
    EXPECT_THAT(provider("as"), HasSubstr("\"state\": \"on\""));
    EXPECT_THAT(provider("fw"), HasSubstr("\"state\": \"on\""));
    EXPECT_EQ(calls("IWscAVStatus4.UpdateScanSubstatus(status=1)").size(), 1u);
    EXPECT_EQ(calls("IWscFWStatus.UpdateStatus(state=0) = 0x00000000").size(), 1u);

    EXPECT_EQ(svc(L"/svc /update /firewall /state:off"), 0u);
    EXPECT_THAT(provider("fw"), HasSubstr("\"state\": \"off\""));

    EXPECT_EQ(svc(L"/svc /unregister /av_as /firewall"), 0u);
    EXPECT_EQ(provider("av") + provider("as") + provider("fw"), "");
    EXPECT_TRUE(logged("L1 wsc: Registering struct IWscAVStatus4")) << testing::PrintToString(log_entries());
    EXPECT_TRUE(logged("L1 wsc: Unregister succeeded: 0x00000000"));
}

TEST_F(ReportingSvcTest, UpdateIsPickedBeforeRegisterAndMissingSignaturesAskNothing) {
    EXPECT_EQ(svc(L"/svc /update /register /av_as /state:on"), 160u);
    EXPECT_THAT(calls(), ElementsAre());
    // No name stored yet: the update first registers again, then reports.
    EXPECT_EQ(svc(L"/svc /update /register /firewall /state:snoozed"), 0u);
    EXPECT_THAT(calls(),
                ElementsAre("IWscFWStatus.Unregister() = 0x80070002", StartsWith("IWscFWStatus.Register("),
                            "IWscFWStatus.UpdateStatus(state=2) = 0x00000000"));
}

TEST_F(ReportingSvcTest, PendingThreeTimesThenDone) {
    ASSERT_EQ(svc(L"/svc /register /firewall"), 0u);
    wscctl({L"script", L"IWscFWStatus.UpdateStatus", L"pending", L"3"});
    EXPECT_EQ(svc(L"/svc /update /firewall /state:on"), 0u);
    int pending = 0;
    for (const auto& entry : log_entries())
        pending += entry.find("wsc pending") != std::string::npos;
    EXPECT_EQ(pending, 1);
    EXPECT_TRUE(logged("L2 wsc: wsc pending: 0"));
    EXPECT_EQ(calls("IWscFWStatus.UpdateStatus").size(), 4u);
}

TEST_F(ReportingSvcTest, StaleDisplayNameIsRegisteredAgainBeforeTheReport) {
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, wsc_subkey, L"IWscASStatus", REG_SZ, L"Old Name", 18), 0);
    wscctl({L"journal", L"--clear"});
    EXPECT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    EXPECT_THAT(calls("IWscASStatus."),
                ElementsAre("IWscASStatus.Unregister() = 0x00000000", StartsWith("IWscASStatus.Register("),
                            "IWscASStatus.UpdateStatus(state=0, signatures=1) = 0x00000000"));
    EXPECT_TRUE(logged("L2 wsc: wrong display name - reregistering"));
}

TEST_F(ReportingSvcTest, NotRegisteredOnceIsRepairedTwiceFails) {
    ASSERT_EQ(svc(L"/svc /register /av_as /firewall"), 0u);
    wscctl({L"script", L"IWscFWStatus.UpdateStatus", L"fail", L"1", L"0x80070002"});
    EXPECT_EQ(svc(L"/svc /update /firewall /state:on"), 0u);
    wscctl({L"script", L"UpdateStatus", L"fail", L"2", L"0x80070002"});
    EXPECT_EQ(svc(L"/svc /update /firewall /state:on"), 0x80070002u);
    wscctl({L"script", L"IWscASStatus.UpdateStatus", L"fail", L"2", L"0x80070002"});
    EXPECT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    EXPECT_TRUE(logged("L4 wsc: UpdateStatus fail with exception")) << testing::PrintToString(log_entries());
    EXPECT_EQ(calls(std::string("IWscFWStatus.Register(")).size(), 3u) << "one registration, two repairs";
}

TEST_F(ReportingSvcTest, UnregisterOfUnknownProductCountsAsDone) {
    for (const wchar_t* answer : {L"0x80070002", L"0x80074005"}) {
        wscctl({L"journal", L"--clear"});
        wscctl({L"script", L"Unregister", L"fail", L"3", answer});
        EXPECT_EQ(svc(L"/svc /unregister /av_as /firewall"), 0u) << narrow(answer);
        // Each kind was asked to unregister and got the scripted answer.
        const std::string refused = ".Unregister() = " + narrow(answer);
        std::size_t asked = 0;
        for (const std::string& call : calls("IWsc"))
            asked += call.find(refused) != std::string::npos;
        EXPECT_EQ(asked, 3u) << narrow(answer) << "\n" << testing::PrintToString(calls("IWsc"));
        EXPECT_EQ(calls("IWscASStatus.Unregister()").size(), 1u);
        EXPECT_EQ(calls("IWscFWStatus.Unregister()").size(), 1u);
    }
}

TEST_F(ReportingSvcTest, StoppedServiceIsStartedThenReported) {
    ASSERT_EQ(svc(L"/svc /register /firewall"), 0u);
    wscctl({L"service", L"stop"});
    EXPECT_EQ(svc(L"/svc /update /firewall /state:off"), 0u);
    EXPECT_THAT(provider("fw"), HasSubstr("\"state\": \"off\""));
    EXPECT_TRUE(logged("L2 wsc: wscsvc is not running, starting now"));
    EXPECT_TRUE(logged("L1 wsc: wsc service started successfully"));
}

TEST_F(ReportingSvcTest, DisabledServiceEnabledWhileTheRelayWaits) {
    ASSERT_EQ(svc(L"/svc /register /firewall"), 0u);
    wscctl({L"service", L"stop"});
    wscctl({L"service", L"disable"});
    clock_type::time_point started_at;
    std::thread administrator([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        seccenter_test::wscctl({L"service", L"enable"});
        seccenter_test::wscctl({L"service", L"start"});
        started_at = clock_type::now();
    });
    EXPECT_EQ(svc(L"/svc /update /firewall /state:on"), 0u);
    const auto ended_at = clock_type::now();
    administrator.join();
    // The relay's wait ends on Security Center's notification of the start, not at its hour; the bound is
    // generous for a loaded machine.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended_at - started_at).count(), 30000);
    EXPECT_THAT(provider("fw"), HasSubstr("\"state\": \"on\""));
    EXPECT_TRUE(logged("L2 wsc: wscsvc state 4"));
    EXPECT_TRUE(logged("L1 wsc: service state at the end of wait is started"));
}

TEST_F(ReportingSvcTest, DefaultProductRequestWhenEnforced) {
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    EXPECT_EQ(svc(L"/svc /make_default /av_as"), 0u);
    EXPECT_EQ(calls("IWscAVStatus3.").size(), 1u);
    wscctl({L"script", L"enforced", L"yes"});
    EXPECT_EQ(svc(L"/svc /make_default /av_as /firewall"), 0u);
    EXPECT_THAT(provider("av"), HasSubstr("\"default_product_requests\": 1"));
    EXPECT_EQ(svc(L"/svc /update_settings_subs /av_as /state:3"), 0u);
    EXPECT_THAT(provider("av"), HasSubstr("\"settings_substatus\": \"action_needed\""));
}

// The relay of the program folder, its Authenticode signature removed for one case and put back after it.
class UnsignedRelay {
public:
    UnsignedRelay() {
        if (!CopyFileW(relay_, saved_.c_str(), FALSE)) {
            ADD_FAILURE() << "cannot keep the signed relay: " << GetLastError();
            return;
        }
        const HANDLE file =
            CreateFileW(relay_, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        if (file == INVALID_HANDLE_VALUE)
            return;
        EXPECT_TRUE(ImageRemoveCertificate(file, 0)) << "ImageRemoveCertificate: " << GetLastError();
        CloseHandle(file);
    }
    ~UnsignedRelay() { restore(); }
    UnsignedRelay(const UnsignedRelay&) = delete;
    UnsignedRelay& operator=(const UnsignedRelay&) = delete;

    void restore() {
        if (GetFileAttributesW(saved_.c_str()) != INVALID_FILE_ATTRIBUTES) {
            EXPECT_TRUE(MoveFileExW(saved_.c_str(), relay_, MOVEFILE_REPLACE_EXISTING)) << GetLastError();
        }
    }

private:
    const wchar_t* const relay_ = L"C:\\Program Files\\Orvik Software\\Orvik\\wsc_relay.exe";
    const std::wstring saved_ = std::wstring(relay_) + L".signed";
};

// Security Center takes registrations only from a signed relay: without its signature the relay's
// registration is refused with access denied and nothing is registered; signed, it goes through.
TEST_F(ReportingSvcTest, RegistrationOfAnUnsignedRelayIsRefused) {
    UnsignedRelay unsigned_relay;
    EXPECT_EQ(static_cast<int>(svc(L"/svc /register /av_as")), -2147024891);
    EXPECT_EQ(provider("av") + provider("as"), "");
    const std::vector<std::string> refused = calls();
    ASSERT_FALSE(refused.empty());
    for (const std::string& call : refused) {
        EXPECT_THAT(
            call, HasSubstr(" = 0x80070005 refused: C:\\Program Files\\Orvik Software\\Orvik\\wsc_relay.exe: "
                            "signature does not verify (WinVerifyTrust 0x800B0100)"));
    }
    EXPECT_THAT(refused.front(), StartsWith("IWscAVStatus4.Register("));

    unsigned_relay.restore();
    wscctl({L"journal", L"--clear"});
    EXPECT_EQ(svc(L"/svc /register /av_as"), 0u);
    EXPECT_THAT(calls(), ElementsAre(EndsWith(" = 0x00000000"), EndsWith(" = 0x00000000")));
    EXPECT_THAT(provider("av"), HasSubstr("Orvik\\\\wsc_relay.exe"));
}

#else

DWORD policy_value() {
    DWORD value = 0;
    DWORD size = sizeof value;
    return RegGetValueW(HKEY_LOCAL_MACHINE, policy_key, L"DisableAntiSpyware", RRF_RT_REG_DWORD, nullptr,
                        &value, &size) == 0
               ? value
               : 0xFFFFFFFF;
}

std::string defender_status() {
    return run_process(seccenter_test::system_folder() + L"sc.exe", L"sc query WinDefend").output;
}

bool defender_becomes(const char* state) {
    for (int i = 0; i < 100; ++i) {
        if (defender_status().find(state) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Windows 6.0 with a service pack (like 6.1) reports through the ISV interfaces, the antivirus through
// IWscAVStatus, and never through WMI.
TEST_F(ReportingSvcTest, RegistrationGoesThroughTheIsvInterfaces) {
    ASSERT_EQ(svc(L"/svc /register /av_as /firewall"), 0u);
    EXPECT_THAT(calls(),
                ElementsAre(StartsWith("IWscAVStatus.Register("), StartsWith("IWscASStatus.Register("),
                            StartsWith("IWscFWStatus.Register(")));
    EXPECT_THAT(calls("IWbem"), ElementsAre());
    EXPECT_THAT(provider("av"), HasSubstr("Orvik\\\\wsc_relay.exe"));
}

TEST_F(ReportingSvcTest, DefenderStepsAsideWhileTheAntivirusIsOnAndComesBackOnUnregister) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, policy_key);
    run_process(seccenter_test::system_folder() + L"sc.exe", L"sc start WinDefend");
    ASSERT_TRUE(defender_becomes("RUNNING")) << defender_status();
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    EXPECT_EQ(svc(L"/svc /update /av_as /state:off /signatures:up_to_date"), 0u);
    EXPECT_EQ(policy_value(), 0xFFFFFFFFu) << "the state off switched Defender";
    EXPECT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    EXPECT_EQ(policy_value(), 1u);
    EXPECT_TRUE(defender_becomes("STOPPED")) << defender_status();
    EXPECT_EQ(svc(L"/svc /unregister /av_as"), 0u);
    EXPECT_EQ(policy_value(), 0xFFFFFFFFu);
    EXPECT_TRUE(defender_becomes("RUNNING")) << defender_status();
    EXPECT_TRUE(logged("L1 wsc: disabling windows defender")) << testing::PrintToString(log_entries());
    EXPECT_TRUE(logged("L1 wsc: enabling windows defender"));
}

TEST_F(ReportingSvcTest, OverrideOf42KeepsDefenderOn) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, policy_key);
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    const DWORD override = 42;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, wsc_subkey,
                              L"IReallyWantDefenderOnAndDecreasedPerformanceOnLegacySystems", REG_DWORD,
                              &override, sizeof override),
              0);
    EXPECT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    EXPECT_EQ(policy_value(), 0xFFFFFFFFu);
    EXPECT_FALSE(logged("disabling windows defender"));
}

#endif

}  // namespace
