// What the Windows version decides: built for Windows 10 build 14393 and 15063 prefixes (no substatus,
// IWscAVStatus for the antivirus; make_default only from 15014) and for Windows 7 (the Defender policy).
#include "framework/process_values.h"
#include "framework/exceptions.h"
#include "reporting/product_operations.h"
#include "reporting/substatus_requests.h"
#include "sysutil/registry.h"
#include "tests/reporting_test.h"

#include <gmock/gmock.h>

namespace ksn::wsc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class VersionGateTest : public ReportingTest {};

TEST_F(VersionGateTest, BeforeBuild16299TheAntivirusUsesIWscAVStatusWithoutSubstatus) {
    register_av_as();
    update_av_as(prod_state::off, signature_status::up_to_date, 2, 2, 2);
    const auto reported = calls();
    ASSERT_EQ(reported.size(), 4u) << testing::PrintToString(reported) << testing::PrintToString(entries());
    EXPECT_THAT(reported[0], StartsWith("IWscAVStatus.Register("));
    EXPECT_EQ(calls_of("IWscAVStatus.UpdateStatus").size(), 1u);
    EXPECT_EQ(calls_of("IWscAVStatus4.").size(), 0u);
    EXPECT_EQ(registered_name(L"IWscAVStatus"), test_display_name);
}

TEST_F(VersionGateTest, SubstatusRequestIsOnlyLoggedAsNotSupported) {
    register_av_as();
    wscctl({L"journal", L"--clear"});
    update_settings_substatus(2);
    update_protection_substatus(2);
    EXPECT_THAT(calls(), ElementsAre());
    const std::string not_supported =
        "L1 wsc: Updating settings sub status not supported for this OS (Major: '" +
        std::to_string(WSC_EXPECTED_MAJOR) + "', Build: '" + std::to_string(WSC_EXPECTED_BUILD) + "').";
    EXPECT_THAT(entries(), testing::IsSupersetOf(std::vector<std::string>{
                               "L1 wsc: Call UpdateSettingsSubstatus started.", not_supported,
                               "L1 wsc: Call UpdateSettingsSubstatus end."}));
}

TEST_F(VersionGateTest, MakeDefaultNeedsBuild15014) {
    register_av_as();
    wscctl({L"script", L"enforced", L"yes"});
    wscctl({L"journal", L"--clear"});
#if WSC_EXPECTED_RS2
    make_default_request();
    EXPECT_THAT(calls(), ElementsAre(StartsWith("IWscAVStatus3.IsDefaultProductEnforced(out enforced=1)"),
                                     "IWscAVStatus3.MakeDefaultProductRequest() = 0x00000000"));
#else
    try {
        make_default_request();
        ADD_FAILURE() << "make_default did not fail";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), 775);
        EXPECT_STREQ(e.what(), "make_default is not available before Windows 10 RS2!");
    }
    EXPECT_THAT(calls(), ElementsAre()) << "Security Center was called";
#endif
}

// Security Center itself has the newer antivirus interfaces only from the builds that brought them, so a
// call through one of them before its build fails rather than showing only in the journal.
TEST_F(VersionGateTest, SecurityCenterOffersTheNewerAntivirusInterfacesOnlyFromTheirBuilds) {
    const auto made = [](const IID& iid) {
        Microsoft::WRL::ComPtr<IUnknown> instance;
        return CoCreateInstance(CLSID_WscIsv, nullptr, CLSCTX_INPROC_SERVER, iid,
                                reinterpret_cast<void**>(instance.GetAddressOf()));
    };
    EXPECT_EQ(made(IID_IWscAVStatus), S_OK);
    EXPECT_EQ(made(IID_IWscASStatus), S_OK);
    EXPECT_EQ(made(IID_IWscFWStatus), S_OK);
    EXPECT_EQ(made(IID_IWscAVStatus3), WSC_EXPECTED_RS2 ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(made(IID_IWscAVStatus4), E_NOINTERFACE);
}

constexpr const wchar_t* defender_policy_key = L"SOFTWARE\\Policies\\Microsoft\\Windows Defender";

TEST_F(VersionGateTest, DefenderPolicyFollowsTheAntivirusOnlyUpToWindows7) {
    sysutil::registry::delete_key_tree(HKEY_LOCAL_MACHINE, defender_policy_key, 0);
    register_av_as();
    update_av_as(prod_state::off, signature_status::up_to_date, 1, 1, 1);
    EXPECT_FALSE(logged("windows defender")) << "the state off switched Defender";
    update_av_as(prod_state::on, signature_status::up_to_date, 1, 1, 1);
    DWORD value = 0;
    const bool written = sysutil::registry::read_dword(defender_policy_key, L"DisableAntiSpyware", 0, value);
#if WSC_DEFENDER_SWITCH_ACTS
    EXPECT_TRUE(written && value == 1) << "DisableAntiSpyware not written";
    EXPECT_TRUE(logged("L1 wsc: disabling windows defender"));
    unregister_av_as();
    EXPECT_FALSE(sysutil::registry::read_dword(defender_policy_key, L"DisableAntiSpyware", 0, value));
    EXPECT_TRUE(logged("L1 wsc: enabling windows defender"));
#else
    EXPECT_FALSE(written);
    unregister_av_as();
    EXPECT_FALSE(sysutil::registry::key_exists(defender_policy_key, 0));
    EXPECT_FALSE(logged("windows defender"));
#endif
}

}  // namespace
}  // namespace ksn::wsc
