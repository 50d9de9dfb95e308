// Service commands through the service stand-in and the relay that Windows 10 builds before 16299 answer
// without asking Security Center anything: make_default before build 15014 (775) and the substatus requests
// before 16299 (0).
#include "standin.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wsc_test::run_process;

// As the product's services send them: the antivirus service stand-in of the program folder starts the
// relay beside it with these options and ends with its exit code.
DWORD run_relay(const std::wstring& options) {
    const std::wstring service = L"C:\\Program Files\\Orvik Software\\Orvik\\OrvikSvc.exe";
    return run_process(service, L"\"" + service + L"\" " + options).exit_code;
}

std::string journal() {
    return seccenter_test::wscctl({L"journal"}).output;
}

class ReportingRelayTest : public ::testing::Test {
protected:
    void SetUp() override { seccenter_test::reset_security_center(); }
};

// Commands the service command processor refuses (160) before Security Center is asked anything.
TEST_F(ReportingRelayTest, RefusedCommandsAskNothing) {
    for (const wchar_t* options : {L"/SVC /update", L"/svc /av_as", L"/svc /update /av_as /state:on",
                                   L"/svc /update /av_as /firewall /state:on", L"/svc /update /firewall",
                                   L"/svc /update_settings_subs /firewall /state:1"}) {
        EXPECT_EQ(run_relay(options), 160u) << seccenter_test::narrow(options);
    }
    EXPECT_EQ(journal().find("IWsc"), std::string::npos) << "Security Center was asked: " << journal();
}

TEST_F(ReportingRelayTest, MakeDefaultAnswersTheVersionGate) {
    EXPECT_EQ(run_relay(L"/svc /make_default /av_as /firewall"), static_cast<DWORD>(WSC_MAKE_DEFAULT_EXIT));
    EXPECT_EQ(run_relay(L"/svc /make_default /firewall"), 160u);
#if WSC_MAKE_DEFAULT_EXIT == 775
    EXPECT_EQ(journal().find("IWsc"), std::string::npos) << "Security Center was asked: " << journal();
#else
    // Not enforced: one question, no request.
    const std::string asked = journal();
    const std::size_t first =
        asked.find("IWscAVStatus3.IsDefaultProductEnforced(out enforced=0) = 0x00000000");
    EXPECT_NE(first, std::string::npos) << asked;
    EXPECT_EQ(asked.find("IWsc", first + 1), std::string::npos) << asked;

    // Enforced: the request is made; the stand-in refuses it for a product it does not know, and that
    // answer is the exit code.
    ASSERT_EQ(seccenter_test::wscctl({L"script", L"enforced", L"yes"}).exit_code, 0u);
    EXPECT_EQ(run_relay(L"/svc /make_default /av_as"), 0x80070002u);
    EXPECT_NE(journal().find("IWscAVStatus3.MakeDefaultProductRequest() = 0x80070002"), std::string::npos)
        << journal();
#endif
}

TEST_F(ReportingRelayTest, SubstatusRequestsSucceedWithoutAnyCall) {
    EXPECT_EQ(run_relay(L"/svc /update_settings_subs /av_as /state:2"), 0u);
    EXPECT_EQ(run_relay(L"/svc /update_protection_subs /av_as /firewall /state:3"), 0u);
    EXPECT_EQ(run_relay(L"/svc /update_settings_subs /av_as"), 0u);
    EXPECT_EQ(run_relay(L"/svc /update_protection_subs /firewall /state:3"), 160u);
    EXPECT_EQ(journal().find("IWsc"), std::string::npos) << "Security Center was asked: " << journal();
}

}  // namespace
