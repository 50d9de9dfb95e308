// Security Center failing in one way at a time, met by the library's operations inside the test process:
// the code and message each operation ends with, and that the registered names, Security Center's
// providers and its journal agree with what the operation reported.
#include "fault_report.h"
#include "framework/exceptions.h"
#include "reporting/pending_retry.h"
#include "reporting/product_operations.h"
#include "sysutil/scoped_handle.h"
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

TEST_F(SecurityCenterFaultTest, ClassNotRegisteredFailsEveryOperationAndStoresNothing) {
    const auto unregistered = wsc_test::run_process(seccenter_test::system_folder() + L"regsvr32.exe",
                                                    L"regsvr32 /s /u C:\\windows\\system32\\wscisvif.dll");
    ASSERT_EQ(unregistered.exit_code, 0u) << unregistered.output;
    const outcome registered = outcome_of([] { register_firewall(); });
    report_fault("Security Center COM class unregistered (register firewall)",
                 "0x80040154 \"CoCreateInstance CLSID_WscIsv: ...\", no name", registered.text());
    EXPECT_EQ(registered.code, 0x80040154u);
    EXPECT_THAT(registered.message, StartsWith("CoCreateInstance CLSID_WscIsv"));
    EXPECT_EQ(registered_name(L"IWscFWStatus"), L"<absent>");

    const outcome updated =
        outcome_of([] { update_av_as(prod_state::on, signature_status::up_to_date, 1, 1, 1); });
    report_fault("Security Center COM class unregistered (update av_as)",
                 "nothing raised, both failures logged, Security Center not reached",
                 updated.text() + ", " + std::to_string(calls().size()) + " calls in the journal");
    EXPECT_EQ(updated.message, "nothing raised");
    EXPECT_TRUE(logged("L4 wsc: UpdateStatus fail with exception"));
    EXPECT_THAT(calls(), ::testing::IsEmpty());
}

TEST_F(SecurityCenterFaultTest, MissingServiceFailsTheCallWithItsError) {
    wscctl({L"service", L"stop"});
    {
        const auto service = open_wscsvc(DELETE);
        ASSERT_TRUE(service) << GetLastError();
        ASSERT_TRUE(DeleteService(service.get())) << GetLastError();
    }
    const outcome registered = outcome_of([] { register_firewall(); });
    report_fault("wscsvc missing (register firewall)",
                 "0x00000424 \"Unable to open the service 'wscsvc'!\", no name", registered.text());
    EXPECT_EQ(registered.code, 1060u);
    EXPECT_EQ(registered.message, "Unable to open the service 'wscsvc'!");
    EXPECT_EQ(registered_name(L"IWscFWStatus"), L"<absent>");
    EXPECT_THAT(calls(), ::testing::IsEmpty());
}

TEST_F(SecurityCenterFaultTest, ServiceFailingToStartIsLoggedAndTheCallFails) {
    wscctl({L"service", L"stop"});
    {
        const auto service = open_wscsvc(SERVICE_CHANGE_CONFIG);
        ASSERT_TRUE(service) << GetLastError();
        ASSERT_TRUE(ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                         SERVICE_NO_CHANGE, L"C:\\windows\\system32\\wscsvc_gone.exe",
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
            << GetLastError();
    }
    const outcome registered = outcome_of([] { register_firewall(); });
    report_fault("wscsvc failing to start (register firewall)",
                 "logged \"cannot start wsc service\", then 0x800706BA \"WSC Register: struct IWscFWStatus\"",
                 registered.text());
    EXPECT_TRUE(logged("L5 wsc: cannot start wsc service"));
    EXPECT_EQ(registered.code, 0x800706BAu);
    EXPECT_EQ(registered.message, "WSC Register: struct IWscFWStatus");
    EXPECT_EQ(registered_name(L"IWscFWStatus"), L"<absent>");
    EXPECT_EQ(provider("fw"), "");
}

}  // namespace
}  // namespace ksn::wsc
