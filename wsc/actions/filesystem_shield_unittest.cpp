// The shield sequences in this process against the engine stand-in of the prefix's program folder, the
// disable direction included (which no relay under Wine reaches: its caller check refuses every Wine
// process). The installation is given to the process as another of its modules would store it.
#include "actions/filesystem_shield.h"

#include "actions/av_handler.h"
#include "actions/brela_library.h"
#include "actions/caller_check.h"
#include "actions/shield_provider.h"
#include "branding/brand_store.h"
#include "framework/at_exit.h"
#include "framework/exceptions.h"
#include "framework/settings.h"
#include "sysutil/security_id.h"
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

// The settings call is not caught: with the settings module gone (as after the host's unload
// announcement), both sequences end with its failure before any provider call, and Security Center is told
// nothing.
TEST_F(FilesystemShieldTest, SettingsFailureEndsEitherSequence) {
    wsc_test::suitectl_ok(
        {L"script", L"providers", L"FileSystemShield=stopped", L"FileSystemShield=running"});
    settings::passive_mode();               // the module is got, so that its end is registered
    lifetime::run_at_exit_actions(100000);  // what the exported on_orvik_dll_unload does
    for (const auto sequence : {start_filesystem_shield, stop_filesystem_shield}) {
        try {
            sequence();
            ADD_FAILURE() << "nothing raised";
        } catch (const exceptions::error& failure) {
            EXPECT_EQ(failure.code(), -1);
            EXPECT_STREQ(failure.what(), "Object was already destroyed");
        }
    }
    EXPECT_EQ(provider_calls(), "");
    EXPECT_EQ(joined(wsc_test::standin_call_names("brela4h.Brela")),
              "brela4h.BrelaStart, brela4h.BrelaStop, brela4h.BrelaStart, brela4h.BrelaStop");
    EXPECT_EQ(wsc_test::provider_states(), "FileSystemShield stopped, FileSystemShield running");
    EXPECT_TRUE(calls_of("IWscAVStatus").empty());
    EXPECT_TRUE(calls_of("IWscASStatus").empty());
}

// The disable request of a caller whose token carries the Security Center service's SID (supplied: no
// Wine process carries it) passes the check and stops the shield; the same SID only for deny is refused
// with the shield left alone.
TEST_F(FilesystemShieldTest, DisableRequestOfSecurityCenterStopsTheShield) {
    struct row {
        DWORD attributes;
        bool allowed;
    };
    const row rows[] = {
        {SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED, true},
        {SE_GROUP_USE_FOR_DENY_ONLY, false},
    };
    const sysutil::security_id service = sysutil::security_id::from_string(security_center_service_sid);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << r.attributes);
        wsc_test::reset_standins();
        wscctl({L"journal", L"--clear"});
        wsc_test::suitectl_ok({L"script", L"providers", L"FileSystemShield=running", L"WebShield=running"});
        TOKEN_GROUPS groups{1, {{service.get(), r.attributes}}};
        supply_token_groups(&groups);
        std::int32_t code = 0;
        try {
            disable_av();
        } catch (const exceptions::error& failure) {
            code = failure.code();
            EXPECT_STREQ(failure.what(), "call not allowed");
        }
        supply_token_groups(nullptr);
        if (r.allowed) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(provider_calls(), "BrelaProviderStop(record 0 \"FileSystemShield\" state=1) = 0");
            EXPECT_EQ(wsc_test::provider_states(), "FileSystemShield stopped, WebShield running");
            EXPECT_EQ(joined(calls_of("IWscAVStatus4.UpdateStatus")),
                      "IWscAVStatus4.UpdateStatus(state=1, signatures=1) = 0x00000000");
        } else {
            EXPECT_EQ(code, 5);
            EXPECT_EQ(provider_calls(), "");
            EXPECT_EQ(wsc_test::provider_states(), "FileSystemShield running, WebShield running");
            EXPECT_TRUE(calls_of("IWscAVStatus4").empty());
        }
    }
}

}  // namespace
}  // namespace ksn::wsc
