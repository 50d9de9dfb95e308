// Built once per test prefix: WSC_EXPECTED_* name the version that prefix reports.
#include "reporting/windows_version.h"

#include <gtest/gtest.h>

namespace ksn::wsc {
namespace {

TEST(WindowsVersionTest, FlagsFollowTheReportedVersion) {
    const auto& v = windows_version();
    EXPECT_EQ(v.major, WSC_EXPECTED_MAJOR);
    EXPECT_EQ(v.minor, WSC_EXPECTED_MINOR);
    EXPECT_EQ(v.build, WSC_EXPECTED_BUILD);
    EXPECT_EQ(v.service_pack_major, WSC_EXPECTED_SP);
    EXPECT_EQ(isv_api_available(), WSC_EXPECTED_ISV);
    EXPECT_EQ(is_rs2_or_later(), WSC_EXPECTED_RS2);
    EXPECT_EQ(is_rs3_or_later(), WSC_EXPECTED_RS3);
}

}  // namespace
}  // namespace ksn::wsc
