// The shield sequences in this process against the engine stand-in of the prefix's program folder, the
// disable direction included (which no relay under Wine reaches: its caller check refuses every Wine
// process). The installation is given to the process as another of its modules would store it.
#include "actions/filesystem_shield.h"

#include "actions/brela_library.h"
#include "actions/shield_provider.h"
#include "branding/brand_store.h"
#include "framework/exceptions.h"
#include "tests/reporting_test.h"
#include "support/suite_standins.h"

#include <gtest/gtest.h>

namespace ksn::wsc {
namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

class FilesystemShieldTest : public ReportingTest {
protected:
    void SetUp() override {
        ReportingTest::SetUp();
        branding::BrandInfo info = branding::MakeBrandInfo(branding::Brand::Orvik);
        info.Product = branding::Product::Antivirus;
        info.Subkey = L"SOFTWARE\\Orvik Software\\Orvik";
        info.ProgramFolder = L"C:\\Program Files\\Orvik Software\\Orvik";
        info.DataFolder = L"C:\\ProgramData\\Orvik Software\\Orvik";
        branding::StoreBrandInfo(info,
                                 branding::BrandingPlsNameToString(branding::BrandingPlsName::setupkit));
        wsc_test::reset_standins();
    }

    static std::string provider_calls() {
        std::vector<std::string> calls;
        for (const std::string& call : wsc_test::standin_calls("brela4h.BrelaProvider"))
            calls.push_back(call.substr(std::string("brela4h.").size()));
        return joined(calls);
    }
};

TEST_F(FilesystemShieldTest, StoppingStopsEveryShieldNotStopped) {
    wsc_test::suitectl_ok({L"script", L"providers", L"FileSystemShield=running", L"FILESYSTEMSHIELD=paused",
                           L"FileSystemShield=stopped", L"WebShield=running", L"FileSystemShield=9"});
    stop_filesystem_shield();
    EXPECT_EQ(provider_calls(),
              "BrelaProviderStop(record 0 \"FileSystemShield\" state=1) = 0, "
              "BrelaProviderStop(record 1 \"FILESYSTEMSHIELD\" state=2) = 0, "
              "BrelaProviderStop(record 4 \"FileSystemShield\" state=9) = 0");
    EXPECT_EQ(
        wsc_test::provider_states(),
        "FileSystemShield stopped, FILESYSTEMSHIELD stopped, FileSystemShield stopped, WebShield running, "
        "FileSystemShield stopped");
    EXPECT_TRUE(logged("L1 wsc: wsc stopping filesystem shield"));
    EXPECT_EQ(joined(calls_of("IWscAVStatus4.UpdateStatus")),
              "IWscAVStatus4.UpdateStatus(state=1, signatures=1) = 0x00000000");
    EXPECT_EQ(joined(calls_of("IWscASStatus.UpdateStatus")),
              "IWscASStatus.UpdateStatus(state=1, signatures=1) = 0x00000000");
}

TEST_F(FilesystemShieldTest, AFailedStopReportsNothing) {
    wsc_test::suitectl_ok(
        {L"script", L"providers", L"FileSystemShield=running", L"FileSystemShield=running"});
    wsc_test::suitectl_ok({L"script", L"BrelaProviderStop", L"8"});
    try {
        stop_filesystem_shield();
        ADD_FAILURE() << "nothing raised";
    } catch (const exceptions::error& failure) {
        EXPECT_EQ(failure.code(), 8);
        EXPECT_STREQ(failure.what(), "provider stop");
    }
    // The first failure ends the walk; the engine is closed anyway.
    EXPECT_EQ(provider_calls(), "BrelaProviderStop(record 0 \"FileSystemShield\" state=1) = 8");
    EXPECT_EQ(
        joined(wsc_test::standin_call_names("brela4h.Brela")),
        "brela4h.BrelaStart, brela4h.BrelaGetProviderInfoList, brela4h.BrelaProviderStop, brela4h.BrelaStop");
    EXPECT_TRUE(calls_of("IWscAVStatus").empty());
    EXPECT_TRUE(calls_of("IWscASStatus").empty());
}

// One open library serves several provider walks; each walk asks for a fresh list.
TEST_F(FilesystemShieldTest, WalksOverAnOpenLibrary) {
    wsc_test::suitectl_ok({L"script", L"providers", L"FileSystemShield=paused", L"MailShield=stopped"});
    {
        const brela_library library;
        set_shield_provider(library, false);
        set_shield_provider(library, true);
        set_shield_provider(library, true);
    }
    EXPECT_EQ(provider_calls(),
              "BrelaProviderStop(record 0 \"FileSystemShield\" state=2) = 0, "
              "BrelaProviderStart(record 0 \"FileSystemShield\" state=0) = 0");
    EXPECT_EQ(
        joined(wsc_test::standin_call_names("brela4h.")),
        "brela4h.load, brela4h.BrelaStart, brela4h.BrelaGetProviderInfoList, brela4h.BrelaProviderStop, "
        "brela4h.BrelaGetProviderInfoList, brela4h.BrelaProviderStart, brela4h.BrelaGetProviderInfoList, "
        "brela4h.BrelaStop, brela4h.unload");
}

}  // namespace
}  // namespace ksn::wsc
