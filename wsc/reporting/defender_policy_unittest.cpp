// The Defender policy switch against the registry and the WinDefend stand-in service of the prefix.
// Built for a Windows 7 prefix (the switch acts) and for later versions (it must do nothing at all).
#include "reporting/defender_policy.h"

#include "framework/process_values.h"
#include "framework/log.h"
#include "support/log_file.h"
#include "sysutil/files.h"
#include "sysutil/registry.h"
#include "ksn/sysutil/scoped_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ksn::wsc {
namespace {

using wsc_test::log_contains;
using wsc_test::log_entries;

constexpr const wchar_t* policy_key = L"SOFTWARE\\Policies\\Microsoft\\Windows Defender";
constexpr const wchar_t* override_value = L"IReallyWantDefenderOnAndDecreasedPerformanceOnLegacySystems";

DWORD defender_state() {
    sysutil::unique_sc_handle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_READ));
    sysutil::unique_sc_handle service(OpenServiceW(manager.get(), L"WinDefend", SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    if (!service || !QueryServiceStatus(service.get(), &status))
        return 0;
    return status.dwCurrentState;
}

bool defender_reaches(DWORD state) {
    for (int i = 0; i < 100; ++i) {
        if (defender_state() == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void control_defender(bool run) {
    sysutil::unique_sc_handle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_READ));
    sysutil::unique_sc_handle service(
        OpenServiceW(manager.get(), L"WinDefend", SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS));
    ASSERT_TRUE(service) << GetLastError();
    SERVICE_STATUS status{};
    if (run) {
        StartServiceW(service.get(), 0, nullptr);
    } else {
        ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    }
    ASSERT_TRUE(defender_reaches(run ? SERVICE_RUNNING : SERVICE_STOPPED));
}

bool policy_value(DWORD& value) {
    return sysutil::registry::read_dword(policy_key, L"DisableAntiSpyware", 0, value);
}

// The settings module beside this executable keeps its values under SOFTWARE\<folder>\<folder>\Settings,
// named after the two folders that hold it.
std::wstring passive_mode_key() {
    const std::wstring bin = sysutil::directory_of(sysutil::module_path(nullptr));
    const std::wstring parent = sysutil::directory_of(bin);
    const std::wstring product = bin.substr(parent.size() + 1);
    const std::wstring company = parent.substr(sysutil::directory_of(parent).size() + 1);
    return L"SOFTWARE\\" + company + L"\\" + product + L"\\Settings\\avcfg\\settings\\PassiveMode";
}

class DefenderPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        wsc_registry_subkey = L"SOFTWARE\\Orvik Software\\Orvik\\Wsc";
        sysutil::registry::delete_key_tree(HKEY_LOCAL_MACHINE, policy_key, 0);
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, wsc_registry_subkey.c_str(), override_value);
        ASSERT_TRUE(sysutil::registry::write_dword(passive_mode_key().c_str(), L"Active", 0, 0));
        log::set_file((logs_.path() / L"wsc.log").wstring(), 4194304, 0, 1);
    }
    void TearDown() override { sysutil::registry::delete_key_tree(HKEY_LOCAL_MACHINE, policy_key, 0); }

    std::vector<std::string> entries() const { return log_entries(logs_.path() / L"wsc.log"); }

    wsc_test::temp_folder logs_{L"defender_policy"};
};

#if WSC_DEFENDER_SWITCH_ACTS

TEST_F(DefenderPolicyTest, DisablingWritesThePolicyAndStopsDefender) {
    control_defender(true);
    change_defender_status(defender_change::disable);
    DWORD value = 0;
    ASSERT_TRUE(policy_value(value)) << GetLastError();
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(defender_reaches(SERVICE_STOPPED)) << "WinDefend state " << defender_state();
    EXPECT_TRUE(log_contains(entries(), "L1 wsc: disabling windows defender"));
    EXPECT_TRUE(log_contains(entries(), "L1 wsc: windows defender operation succeeded"));
}

TEST_F(DefenderPolicyTest, OverrideOf42LeavesDefenderOn) {
    for (const DWORD override : {42u, 41u}) {
        sysutil::registry::delete_key_tree(HKEY_LOCAL_MACHINE, policy_key, 0);
        ASSERT_TRUE(sysutil::registry::write_dword(wsc_registry_subkey.c_str(), override_value, override, 0));
        control_defender(true);
        change_defender_status(defender_change::disable);
        DWORD value = 0;
        if (override == 42) {
            EXPECT_FALSE(policy_value(value)) << "policy written despite the override";
            EXPECT_EQ(defender_state(), static_cast<DWORD>(SERVICE_RUNNING));
            EXPECT_FALSE(log_contains(entries(), "windows defender")) << "logged with the override";
        } else {
            EXPECT_TRUE(policy_value(value) && value == 1) << "override " << override;
            EXPECT_TRUE(defender_reaches(SERVICE_STOPPED));
        }
    }
}

TEST_F(DefenderPolicyTest, EnablingRemovesOnlyThePolicyValueAndStartsDefender) {
    ASSERT_TRUE(sysutil::registry::write_dword(policy_key, L"DisableAntiSpyware", 1, 0));
    ASSERT_TRUE(sysutil::registry::write_dword(policy_key, L"DisableRoutinelyTakingAction", 1, 0));
    control_defender(false);
    change_defender_status(defender_change::enable);
    DWORD value = 0;
    EXPECT_FALSE(policy_value(value));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(sysutil::registry::read_dword(policy_key, L"DisableRoutinelyTakingAction", 0, value));
    EXPECT_TRUE(defender_reaches(SERVICE_RUNNING)) << "WinDefend state " << defender_state();
    EXPECT_TRUE(log_contains(entries(), "L1 wsc: enabling windows defender"));
    EXPECT_TRUE(log_contains(entries(), "L1 wsc: windows defender operation succeeded"));
}

TEST_F(DefenderPolicyTest, EnablingWithoutPolicyKeyStillStartsDefender) {
    control_defender(false);
    change_defender_status(defender_change::enable);
    EXPECT_FALSE(sysutil::registry::key_exists(policy_key, 0)) << "the policy key was created";
    EXPECT_TRUE(defender_reaches(SERVICE_RUNNING));
    EXPECT_TRUE(log_contains(entries(), "L1 wsc: windows defender operation succeeded"));
}

// Changes WinDefend's start type; answers whether it was changed.
bool set_defender_start(DWORD start) {
    sysutil::unique_sc_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    sysutil::unique_sc_handle service(OpenServiceW(manager.get(), L"WinDefend", SERVICE_CHANGE_CONFIG));
    return service && ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Removes WinDefend for the life of the object and installs it again as the prefix has it.
class defender_removed {
public:
    defender_removed() {
        control_defender(false);
        sysutil::unique_sc_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        sysutil::unique_sc_handle service(OpenServiceW(manager.get(), L"WinDefend", DELETE));
        EXPECT_TRUE(service && DeleteService(service.get())) << GetLastError();
    }
    ~defender_removed() {
        sysutil::unique_sc_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        sysutil::unique_sc_handle service(CreateServiceW(
            manager.get(), L"WinDefend", L"Windows Defender", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
            SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, L"C:\\Program Files\\Windows Defender\\MsMpEng.exe",
            nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(service) << "WinDefend not installed again: " << GetLastError();
    }
};

// WinDefend's start or stop is asked for, not examined: the policy change stands and counts as done.
TEST_F(DefenderPolicyTest, DefenderServiceThatCannotBeReachedDoesNotFailTheChange) {
    const auto succeeded_without_failure = [&](const char* direction) {
        const auto logged = entries();
        EXPECT_TRUE(log_contains(logged, "L1 wsc: windows defender operation succeeded")) << direction;
        EXPECT_FALSE(log_contains(logged, "change_defender_status")) << direction;
    };
    {
        control_defender(false);
        ASSERT_TRUE(set_defender_start(SERVICE_DISABLED)) << GetLastError();
        ASSERT_TRUE(sysutil::registry::write_dword(policy_key, L"DisableAntiSpyware", 1, 0));
        change_defender_status(defender_change::enable);
        set_defender_start(SERVICE_AUTO_START);
        DWORD value = 0;
        EXPECT_FALSE(policy_value(value)) << "the policy value stayed";
        succeeded_without_failure("enabling, WinDefend disabled");
    }
    {
        const defender_removed removed;
        change_defender_status(defender_change::disable);
        DWORD value = 0;
        EXPECT_TRUE(policy_value(value) && value == 1);
        succeeded_without_failure("disabling, WinDefend missing");
        change_defender_status(defender_change::enable);
        EXPECT_FALSE(policy_value(value));
        succeeded_without_failure("enabling, WinDefend missing");
    }
    const auto logged = entries();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "L1 wsc: windows defender operation succeeded"), 3);
    // Each unreachable service is a handled failure: an exception entry at level 4 naming the request.
    const auto entries_beginning = [&](const std::string& start) {
        return std::count_if(logged.begin(), logged.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
    };
    EXPECT_EQ(entries_beginning("L4 wsc: WinDefend not started [ksn::exceptions::error, code "), 2);
    EXPECT_EQ(entries_beginning("L4 wsc: WinDefend not stopped [ksn::exceptions::error, code "), 1);
}

TEST_F(DefenderPolicyTest, PassiveModeLeavesDefenderAlone) {
    ASSERT_TRUE(sysutil::registry::write_dword(passive_mode_key().c_str(), L"Active", 1, 0));
    control_defender(true);
    change_defender_status(defender_change::disable);
    DWORD value = 0;
    EXPECT_FALSE(policy_value(value));
    EXPECT_EQ(defender_state(), static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_TRUE(sysutil::registry::write_dword(policy_key, L"DisableAntiSpyware", 1, 0));
    control_defender(false);
    change_defender_status(defender_change::enable);
    EXPECT_TRUE(policy_value(value));
    EXPECT_EQ(defender_state(), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_TRUE(entries().empty()) << "logged in passive mode: " << entries().front();
    ASSERT_TRUE(sysutil::registry::write_dword(passive_mode_key().c_str(), L"Active", 0, 0));
    control_defender(true);
}

#else

TEST_F(DefenderPolicyTest, LaterWindowsLeaveDefenderAlone) {
    control_defender(true);
    change_defender_status(defender_change::disable);
    DWORD value = 0;
    EXPECT_FALSE(policy_value(value));
    EXPECT_EQ(defender_state(), static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_TRUE(sysutil::registry::write_dword(policy_key, L"DisableAntiSpyware", 1, 0));
    change_defender_status(defender_change::enable);
    EXPECT_TRUE(policy_value(value)) << "the policy value was removed";
    EXPECT_TRUE(entries().empty()) << "logged: " << entries().front();
}

#endif

}  // namespace
}  // namespace ksn::wsc
