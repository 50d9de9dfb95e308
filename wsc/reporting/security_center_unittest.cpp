// The product operations and the requests of newer Windows 10 builds against the stand-in Security Center
// of a Windows 10 build 16299 prefix, from inside the test process: what Security Center was asked (its
// journal), what it now shows (wscctl status), the registered names and the log.
#include "framework/process_values.h"
#include "framework/exceptions.h"
#include "reporting/product_operations.h"
#include "reporting/substatus_requests.h"
#include "tests/reporting_test.h"

#include <objbase.h>

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

namespace ksn::wsc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* ok = " = 0x00000000";

std::string registered(const std::string& interface_name) {
    return interface_name + ".Register(";
}

class SecurityCenterTest : public ReportingTest {};

TEST_F(SecurityCenterTest, AvAsRegisteredReportedAndUnregistered) {
    register_av_as();
    EXPECT_THAT(calls(),
                ElementsAre(StartsWith(registered("IWscAVStatus4")), StartsWith(registered("IWscASStatus"))));
    EXPECT_THAT(calls()[0], HasSubstr("name=\"Orvik Test Antivirus\", 0, 0) = 0x00000000"));
    EXPECT_EQ(registered_name(L"IWscAVStatus4"), test_display_name);
    EXPECT_EQ(registered_name(L"IWscASStatus"), test_display_name);
    EXPECT_TRUE(logged("L1 wsc: Registering struct IWscAVStatus4"));
    EXPECT_TRUE(logged("L1 wsc: Register succeeded: 0x00000000"));

    wscctl({L"journal", L"--clear"});
    update_av_as(prod_state::on, signature_status::up_to_date, 1, 3, 2);
    const auto reported = calls();
    ASSERT_EQ(reported.size(), 5u) << testing::PrintToString(reported);
    // The two status calls run at once, in either order; the substatus values follow in order.
    EXPECT_THAT(
        std::vector<std::string>(reported.begin(), reported.begin() + 2),
        ::testing::UnorderedElementsAre("IWscAVStatus4.UpdateStatus(state=0, signatures=1) = 0x00000000",
                                        "IWscASStatus.UpdateStatus(state=0, signatures=1) = 0x00000000"));
    EXPECT_THAT(std::vector<std::string>(reported.begin() + 2, reported.end()),
                ElementsAre("IWscAVStatus4.UpdateScanSubstatus(status=1) = 0x00000000",
                            "IWscAVStatus4.UpdateSettingsSubstatus(status=3) = 0x00000000",
                            "IWscAVStatus4.UpdateProtectionUpdateSubstatus(status=2) = 0x00000000"));
    EXPECT_THAT(provider("av"), HasSubstr("\"state\": \"on\", \"signatures\": \"up_to_date\""));
    EXPECT_THAT(provider("as"), HasSubstr("\"state\": \"on\""));
    EXPECT_TRUE(logged("L1 wsc: UpdateSubStatus succeeded: 0x00000000"));

    wscctl({L"journal", L"--clear"});
    update_av_as(prod_state::snoozed, signature_status::out_of_date, 1, 1, 1);
    EXPECT_THAT(provider("av"), HasSubstr("\"state\": \"snoozed\", \"signatures\": \"out_of_date\""));

    wscctl({L"journal", L"--clear"});
    unregister_av_as();
    EXPECT_THAT(calls(), ElementsAre("IWscAVStatus4.Unregister() = 0x00000000",
                                     "IWscASStatus.Unregister() = 0x00000000"));
    EXPECT_EQ(provider("av"), "");
    EXPECT_EQ(provider("as"), "");
    // The stored names stay.
    EXPECT_EQ(registered_name(L"IWscAVStatus4"), test_display_name);
}

// A command thread in a single-threaded apartment, and no multithreaded apartment in the process: the
// status workers enter one themselves and report.
class SingleThreadedCallerTest : public ReportingTest {
protected:
    SingleThreadedCallerTest() { enter_multithreaded_apartment_ = false; }
};

TEST_F(SingleThreadedCallerTest, StatusWorkersReportFromTheirOwnApartment) {
    std::thread command([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        register_av_as();
        update_av_as(prod_state::on, signature_status::up_to_date, 1, 1, 1);
        CoUninitialize();
    });
    command.join();
    EXPECT_EQ(calls_of("IWscAVStatus4.UpdateStatus"),
              std::vector<std::string>{"IWscAVStatus4.UpdateStatus(state=0, signatures=1) = 0x00000000"});
    EXPECT_EQ(calls_of("IWscASStatus.UpdateStatus"),
              std::vector<std::string>{"IWscASStatus.UpdateStatus(state=0, signatures=1) = 0x00000000"});
    EXPECT_FALSE(logged("UpdateStatus fail with exception")) << testing::PrintToString(entries());
}

TEST_F(SecurityCenterTest, FirewallRegisteredReportedAndUnregistered) {
    register_firewall();
    EXPECT_THAT(calls(), ElementsAre(StartsWith(registered("IWscFWStatus"))));
    update_firewall(prod_state::off);
    EXPECT_EQ(calls().back(), "IWscFWStatus.UpdateStatus(state=1) = 0x00000000");
    EXPECT_THAT(provider("fw"), HasSubstr("\"state\": \"off\""));
    EXPECT_TRUE(logged("L1 wsc: UpdateFWStatus succeeded: 0x00000000"));
    unregister_firewall();
    EXPECT_EQ(calls().back(), "IWscFWStatus.Unregister() = 0x00000000");
    EXPECT_EQ(provider("fw"), "");
}

TEST_F(SecurityCenterTest, PendingThreeTimesThenDone) {
    register_firewall();
    wscctl({L"script", L"IWscFWStatus.UpdateStatus", L"pending", L"3"});
    const auto start = std::chrono::steady_clock::now();
    update_firewall(prod_state::on);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_THAT(calls_of("IWscFWStatus.UpdateStatus"),
                ElementsAre(HasSubstr("0x8000000A"), HasSubstr("0x8000000A"), HasSubstr("0x8000000A"),
                            HasSubstr(ok)));
    std::vector<std::string> pending;
    for (const auto& entry : entries()) {
        if (entry.find("wsc pending") != std::string::npos)
            pending.push_back(entry);
    }
    EXPECT_THAT(pending, ElementsAre("L2 wsc: wsc pending: 0"));
    EXPECT_GE(elapsed.count(), 150) << "three sleeps of 50 ms";
    EXPECT_LT(elapsed.count(), 1500);
}

TEST_F(SecurityCenterTest, StaleOrMissingNameReregistersBeforeTheReport) {
    register_av_as();
    register_firewall();
    // Another display name now, and no name stored for the firewall.
    product_display_name = L"Orvik Test Antivirus 2";
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, test_registry_subkey, L"IWscFWStatus");
    wscctl({L"journal", L"--clear"});

    update_firewall(prod_state::on);
    EXPECT_THAT(calls(),
                ElementsAre("IWscFWStatus.Unregister() = 0x00000000", StartsWith(registered("IWscFWStatus")),
                            "IWscFWStatus.UpdateStatus(state=0) = 0x00000000"));
    EXPECT_EQ(registered_name(L"IWscFWStatus"), L"Orvik Test Antivirus 2");

    wscctl({L"journal", L"--clear"});
    update_av_as(prod_state::on, signature_status::up_to_date, 1, 1, 1);
    EXPECT_THAT(calls_of("IWscASStatus."),
                ElementsAre("IWscASStatus.Unregister() = 0x00000000", StartsWith(registered("IWscASStatus")),
                            "IWscASStatus.UpdateStatus(state=0, signatures=1) = 0x00000000"));
    EXPECT_THAT(provider("as"), HasSubstr("\"display_name\": \"Orvik Test Antivirus 2\""));
    EXPECT_EQ(registered_name(L"IWscAVStatus4"), L"Orvik Test Antivirus 2");
    EXPECT_TRUE(logged("L2 wsc: wrong display name - reregistering"));
    EXPECT_TRUE(logged("L2 wsc: wrong display name - registering"));
}

TEST_F(SecurityCenterTest, NotRegisteredOnceRegistersAndReportsAgain) {
    register_av_as();
    register_firewall();
    wscctl({L"script", L"IWscASStatus.UpdateStatus", L"fail", L"1", L"0x80070002"});
    wscctl({L"script", L"IWscFWStatus.UpdateStatus", L"fail", L"1", L"0x80070002"});
    wscctl({L"journal", L"--clear"});

    update_av_as(prod_state::off, signature_status::up_to_date, 1, 1, 1);
    EXPECT_THAT(calls_of("IWscASStatus."),
                ElementsAre("IWscASStatus.UpdateStatus(state=1, signatures=1) = 0x80070002",
                            StartsWith(registered("IWscASStatus")),
                            "IWscASStatus.UpdateStatus(state=1, signatures=1) = 0x00000000"));
    update_firewall(prod_state::off);
    EXPECT_THAT(calls_of("IWscFWStatus."), ElementsAre("IWscFWStatus.UpdateStatus(state=1) = 0x80070002",
                                                       StartsWith(registered("IWscFWStatus")),
                                                       "IWscFWStatus.UpdateStatus(state=1) = 0x00000000"));
    EXPECT_TRUE(logged("L3 wsc: Not registered, registering..."));
    EXPECT_FALSE(logged("fail with exception"));
}

TEST_F(SecurityCenterTest, NotRegisteredTwiceFailsTheFirewallAndIsLoggedForAvAs) {
    register_av_as();
    register_firewall();
    wscctl({L"script", L"IWscAVStatus4.UpdateStatus", L"fail", L"2", L"0x80070002"});
    wscctl({L"script", L"IWscFWStatus.UpdateStatus", L"fail", L"2", L"0x80070002"});

    EXPECT_NO_THROW(update_av_as(prod_state::off, signature_status::up_to_date, 1, 1, 1));
    EXPECT_EQ(calls_of(registered("IWscAVStatus4")).size(), 2u) << "one registration, one repair";
    EXPECT_TRUE(logged("L4 wsc: UpdateStatus fail with exception")) << testing::PrintToString(entries());
    EXPECT_TRUE(logged("WSC UpdateStatus: struct IWscAVStatus4]")) << testing::PrintToString(entries());
    // The antispyware was reported all the same.
    EXPECT_THAT(provider("as"), HasSubstr("\"state\": \"off\""));

    try {
        update_firewall(prod_state::off);
        ADD_FAILURE() << "the firewall update did not fail";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.code()), 0x80070002u);
        EXPECT_STREQ(e.what(), "WSC UpdateStatus: FW");
    }
    EXPECT_EQ(calls_of(registered("IWscFWStatus")).size(), 2u);
}

TEST_F(SecurityCenterTest, UnregisterOfAnUnknownProductCountsAsDone) {
    for (const wchar_t* answer : {L"0x80070002", L"0x80074005"}) {
        wscctl({L"script", L"Unregister", L"fail", L"3", answer});
        EXPECT_NO_THROW(unregister_av_as()) << seccenter_test::narrow(answer);
        EXPECT_NO_THROW(unregister_firewall()) << seccenter_test::narrow(answer);
    }
    EXPECT_TRUE(logged("L1 wsc: Unregister succeeded: 0x80074005"));
    wscctl({L"script", L"IWscFWStatus.Unregister", L"fail", L"1", L"0x80004005"});
    EXPECT_THROW(unregister_firewall(), exceptions::error);
}

TEST_F(SecurityCenterTest, RegisterFailureRaisesItsHresult) {
    wscctl({L"script", L"IWscASStatus.Register", L"fail", L"1", L"0x80004005"});
    try {
        register_av_as();
        ADD_FAILURE() << "register_av_as did not fail";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.code()), 0x80004005u);
        EXPECT_STREQ(e.what(), "WSC Register: struct IWscASStatus");
    }
    EXPECT_EQ(registered_name(L"IWscASStatus"), L"<absent>");
}

TEST_F(SecurityCenterTest, DefaultProductRequestedOnlyWhenEnforced) {
    register_av_as();
    wscctl({L"journal", L"--clear"});
    make_default_request();
    EXPECT_THAT(calls(), ElementsAre("IWscAVStatus3.IsDefaultProductEnforced(out enforced=0) = 0x00000000"));

    wscctl({L"script", L"enforced", L"yes"});
    wscctl({L"journal", L"--clear"});
    make_default_request();
    EXPECT_THAT(calls(), ElementsAre("IWscAVStatus3.IsDefaultProductEnforced(out enforced=1) = 0x00000000",
                                     "IWscAVStatus3.MakeDefaultProductRequest() = 0x00000000"));
    EXPECT_THAT(provider("av"), HasSubstr("\"default_product_requests\": 1"));
    EXPECT_TRUE(logged("L1 wsc: make_default struct IWscAVStatus3"));

    wscctl({L"script", L"MakeDefaultProductRequest", L"fail", L"1", L"0x80004005"});
    EXPECT_THROW(make_default_request(), exceptions::error);
}

TEST_F(SecurityCenterTest, SubstatusRequestsRepairAndNeverFail) {
    register_av_as();
    update_settings_substatus(2);
    EXPECT_EQ(calls().back(), "IWscAVStatus4.UpdateSettingsSubstatus(status=2) = 0x00000000");
    EXPECT_TRUE(logged("L1 wsc: Call UpdateSettingsSubstatus started."));
    EXPECT_TRUE(logged("L1 wsc: UpdateSubStatus succeeded (result 0x00000000)."));
    EXPECT_TRUE(logged("L1 wsc: Call UpdateSettingsSubstatus end."));

    // Not registered twice: one repair, then the error is logged and the request still ends normally.
    wscctl({L"script", L"UpdateProtectionUpdateSubstatus", L"fail", L"2", L"0x80070002"});
    wscctl({L"journal", L"--clear"});
    update_protection_substatus(3);
    EXPECT_THAT(calls(), ElementsAre(HasSubstr("0x80070002"), StartsWith(registered("IWscAVStatus4")),
                                     HasSubstr("0x80070002")));
    EXPECT_TRUE(logged("L4 wsc: UpdateProtectionUpdateSubstatus fail with exception"));
    EXPECT_FALSE(logged("Call UpdateProtectionUpdateSubstatus end."));
    EXPECT_THAT(provider("av"), HasSubstr("\"settings_substatus\": \"action_recommended\""));
}

}  // namespace
}  // namespace ksn::wsc
