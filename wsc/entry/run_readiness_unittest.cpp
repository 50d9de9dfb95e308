// A wait for the disabled Security Center service that ran out is remembered for one run only: a host's
// second run waits again. Each run turns the shield on in this process (a Windows 10 prefix with the engine
// and Security Center stand-ins) and so reports to Security Center: two status workers and three substatus
// calls, each asking for the service first.
#include "entry/run.h"

#include "branding/brand_info.h"
#include "branding/brand_store.h"
#include "reporting/wscsvc_readiness.h"
#include "standin.h"
#include "support/log_file.h"
#include "support/suite_standins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ksn::entry {
namespace {

TEST(RunReadinessTest, EachRunWaitsForTheDisabledServiceAgain) {
    const wsc_test::temp_folder folder(L"wsc_run_readiness");
    branding::BrandInfo info = branding::MakeBrandInfo(branding::Brand::Orvik);
    info.Product = branding::Product::Antivirus;
    info.Subkey = L"SOFTWARE\\Orvik Software\\Orvik";
    info.ProgramFolder = L"C:\\Program Files\\Orvik Software\\Orvik";
    const std::wstring data_folder = folder.path().wstring();
    info.DataFolder = data_folder.c_str();
    branding::StoreBrandInfo(info, branding::BrandingPlsNameToString(branding::BrandingPlsName::setupkit));
    wsc_test::reset_standins();
    seccenter_test::reset_security_center();
    seccenter_test::wscctl_ok({L"service", L"stop"});
    seccenter_test::wscctl_ok({L"service", L"disable"});
    wsc::set_disabled_wscsvc_wait(1);

    EXPECT_EQ(run(L"wsc_relay.exe /AV /enable"), 0);
    EXPECT_EQ(run(L"wsc_relay.exe /AV /enable"), 0);

    wsc::set_disabled_wscsvc_wait(0);
    seccenter_test::wscctl_ok({L"service", L"enable"});
    seccenter_test::wscctl_ok({L"service", L"start"});
    wsc_test::reset_standins();

    const auto entries = wsc_test::log_entries(folder.path() / L"log" / L"wsc.log");
    const auto count = [&](const std::string& text) {
        return std::count_if(entries.begin(), entries.end(),
                             [&](const std::string& entry) { return entry.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("L1 wsc: wsc started: 'wsc_relay.exe /AV /enable'"), 2);
    EXPECT_EQ(count("L3 wsc: waiting for wsc timeouted"), 2) << "each run waits once";
    EXPECT_EQ(count("not waiting again"), 8) << "the four later calls of each run do not wait";
}

}  // namespace
}  // namespace ksn::entry
