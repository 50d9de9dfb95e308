// Security Center failing in one way at a time, met by the library's operations inside the test process:
// the code and message each operation ends with, and that the registered names, Security Center's
// providers and its journal agree with what the operation reported.
#include "fault_report.h"
#include "framework/exceptions.h"
#include "reporting/pending_retry.h"
#include "reporting/product_operations.h"
#include "ksn/sysutil/scoped_handle.h"
#include "tests/reporting_test.h"

#include <gmock/gmock.h>

#include <functional>

namespace ksn::wsc {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;
using wsc_test::hex;
using wsc_test::report_fault;

const std::wstring service_image = L"C:\\windows\\system32\\wscsvc.exe";

// The code and message an operation raised, or "nothing raised".
struct outcome {
    std::uint32_t code = 0;
    std::string message = "nothing raised";
    std::string text() const { return hex(code) + " \"" + message + "\""; }
};

outcome outcome_of(const std::function<void()>& operation) {
    outcome result;
    try {
        operation();
    } catch (const exceptions::error& e) {
        result.code = static_cast<std::uint32_t>(e.code());
        result.message = e.what();
    }
    return result;
}

sysutil::unique_sc_handle open_wscsvc(DWORD access) {
    sysutil::unique_sc_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    EXPECT_TRUE(manager) << GetLastError();
    return sysutil::unique_sc_handle(OpenServiceW(manager.get(), L"wscsvc", access));
}

// Security Center as the prefix installs it: the class registered, wscsvc installed with its image,
// automatic start, running. Put back after each case, also after a failed one.
void restore_security_center() {
    wsc_test::run_process(seccenter_test::system_folder() + L"regsvr32.exe",
                          L"regsvr32 /s C:\\windows\\system32\\wscisvif.dll");
    sysutil::unique_sc_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    sysutil::unique_sc_handle service(OpenServiceW(manager.get(), L"wscsvc", SERVICE_ALL_ACCESS));
    if (!service) {
        service.reset(CreateServiceW(manager.get(), L"wscsvc", L"Security Center", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                     service_image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(service) << "CreateServiceW wscsvc: " << GetLastError();
    }
    ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE,
                         service_image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    seccenter_test::wscctl({L"service", L"start"});
}

class SecurityCenterFaultTest : public ReportingTest {
protected:
    void TearDown() override {
        restore_security_center();
        ReportingTest::TearDown();
    }
};

void no_wait(DWORD) {}

// Pending for the whole retry budget: 18001 calls, then E_PENDING is the failure of the call.
TEST_F(SecurityCenterFaultTest, PendingForTheWholeBudgetFailsTheRegistrationAndStoresNothing) {
    const pending_wait_override instant(no_wait);
    wscctl({L"script", L"IWscFWStatus.Register", L"pending", L"18001"});
    const outcome registered = outcome_of([] { register_firewall(); });
    report_fault("Security Center pending for the whole retry budget (Register, firewall)",
                 "0x8000000A \"WSC Register: struct IWscFWStatus\", no name, no provider", registered.text());
    EXPECT_EQ(registered.code, static_cast<std::uint32_t>(E_PENDING));
    EXPECT_EQ(registered.message, "WSC Register: struct IWscFWStatus");
    EXPECT_TRUE(logged("L5 wsc: wsc still pending"));
    const auto made = calls_of("IWscFWStatus.Register(");
    EXPECT_THAT(made, SizeIs(18001u));
    EXPECT_THAT(made, Each(HasSubstr(" = 0x8000000A")));
    EXPECT_EQ(registered_name(L"IWscFWStatus"), L"<absent>");
    EXPECT_EQ(provider("fw"), "");
    // The budget spent, the next registration goes through.
    register_firewall();
    EXPECT_EQ(registered_name(L"IWscFWStatus"), test_display_name);
    EXPECT_NE(provider("fw"), "");
}

TEST_F(SecurityCenterFaultTest, PendingForTheWholeBudgetLosesOnlyThatReport) {
    register_av_as();
    const pending_wait_override instant(no_wait);
    wscctl({L"script", L"IWscASStatus.UpdateStatus", L"pending", L"18001"});
    const outcome updated =
        outcome_of([] { update_av_as(prod_state::on, signature_status::up_to_date, 1, 1, 1); });
    const auto state = [](const std::string& shown) {
        const std::size_t at = shown.find("\"state\": ");
        return at == std::string::npos ? std::string("absent")
                                       : shown.substr(at + 9, shown.find(',', at) - at - 9);
    };
    report_fault("Security Center pending for the whole retry budget (UpdateStatus, antispyware)",
                 "nothing raised, logged; antivirus reported on, antispyware keeps no state",
                 updated.text() + ", av " + state(provider("av")) + ", as " + state(provider("as")) + ", " +
                     std::to_string(calls_of("IWscASStatus.UpdateStatus(").size()) + " antispyware calls");
    EXPECT_EQ(updated.message, "nothing raised");
    EXPECT_TRUE(logged("L4 wsc: UpdateStatus fail with exception"));
    EXPECT_THAT(provider("av"), HasSubstr("\"state\": \"on\""));
    EXPECT_THAT(provider("as"), HasSubstr("\"state\": null"));
    EXPECT_EQ(registered_name(L"IWscASStatus"), test_display_name);
}

void unregister_class() {
    const auto unregistered = wsc_test::run_process(seccenter_test::system_folder() + L"regsvr32.exe",
                                                    L"regsvr32 /s /u C:\\windows\\system32\\wscisvif.dll");
    ASSERT_EQ(unregistered.exit_code, 0u) << unregistered.output;
}

void delete_service() {
    seccenter_test::wscctl({L"service", L"stop"});
    const auto service = open_wscsvc(DELETE);
    ASSERT_TRUE(service) << GetLastError();
    ASSERT_TRUE(DeleteService(service.get())) << GetLastError();
}

void point_service_at_a_missing_image() {
    seccenter_test::wscctl({L"service", L"stop"});
    const auto service = open_wscsvc(SERVICE_CHANGE_CONFIG);
    ASSERT_TRUE(service) << GetLastError();
    ASSERT_TRUE(ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                     L"C:\\windows\\system32\\wscsvc_gone.exe", nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr))
        << GetLastError();
}

// Security Center broken one way, then the firewall registered.
struct break_case {
    const char* name;
    void (*break_security_center)();  // the fixture puts it back
    const char* fault;                // for the fault report
    const char* expected;             // for the fault report
    std::uint32_t code;
    const char* message;  // the whole message, or its start when `message_start`
    bool message_start;   //
    const char* logged;   // an entry the failure leaves in the log, or null
    bool journal_empty;   // Security Center was never reached
    friend void PrintTo(const break_case& c, std::ostream* os) { *os << c.name; }
};

class SecurityCenterBreakFaultTest : public SecurityCenterFaultTest,
                                     public ::testing::WithParamInterface<break_case> {};

// The registration fails with the break's own code and message, and nothing is stored: no name, no
// provider.
TEST_P(SecurityCenterBreakFaultTest, RegistrationFailsWithItsErrorAndStoresNothing) {
    const break_case& c = GetParam();
    c.break_security_center();
    if (HasFatalFailure())
        return;
    const outcome registered = outcome_of([] { register_firewall(); });
    report_fault(c.fault, c.expected, registered.text());
    EXPECT_EQ(registered.code, c.code) << hex(registered.code);
    if (c.message_start)
        EXPECT_THAT(registered.message, StartsWith(c.message));
    else
        EXPECT_EQ(registered.message, c.message);
    if (c.logged) {
        EXPECT_TRUE(logged(c.logged)) << c.logged;
    }
    EXPECT_EQ(registered_name(L"IWscFWStatus"), L"<absent>");
    EXPECT_EQ(provider("fw"), "");
    if (c.journal_empty) {
        EXPECT_THAT(calls(), ::testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityCenterBreakFaultTest,
    ::testing::Values(
        break_case{"ClassNotRegistered", unregister_class,
                   "Security Center COM class unregistered (register firewall)",
                   "0x80040154 \"CoCreateInstance CLSID_WscIsv: ...\", no name", 0x80040154u,
                   "CoCreateInstance CLSID_WscIsv", true, nullptr, true},
        break_case{"MissingService", delete_service, "wscsvc missing (register firewall)",
                   "0x00000424 \"Unable to open the service 'wscsvc'!\", no name", 1060u,
                   "Unable to open the service 'wscsvc'!", false, nullptr, true},
        break_case{
            "ServiceFailingToStart", point_service_at_a_missing_image,
            "wscsvc failing to start (register firewall)",
            "logged \"cannot start wsc service\", then 0x800706BA \"WSC Register: struct IWscFWStatus\"",
            0x800706BAu, "WSC Register: struct IWscFWStatus", false, "L5 wsc: cannot start wsc service",
            false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the class an update reaches nobody, and raises nothing: both failures are logged.
TEST_F(SecurityCenterFaultTest, ClassNotRegisteredUpdateIsLoggedAndRaisesNothing) {
    unregister_class();
    const outcome updated =
        outcome_of([] { update_av_as(prod_state::on, signature_status::up_to_date, 1, 1, 1); });
    report_fault("Security Center COM class unregistered (update av_as)",
                 "nothing raised, both failures logged, Security Center not reached",
                 updated.text() + ", " + std::to_string(calls().size()) + " calls in the journal");
    EXPECT_EQ(updated.message, "nothing raised");
    EXPECT_TRUE(logged("L4 wsc: UpdateStatus fail with exception"));
    EXPECT_THAT(calls(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace ksn::wsc
