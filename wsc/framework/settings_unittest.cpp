// The settings module reached from this executable: ksnProperty.dll, log.dll and dll_loader.dll beside
// it in build/bin. Only reads: the installation key of build/bin holds no settings.
#include "framework/settings.h"

#include "framework/at_exit.h"
#include "framework/framework_errors.h"
#include "framework/lifetime_object.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace ksn::settings {
namespace {

lifetime::lifetime_object<int> cached_text_like;

TEST(SettingsTest, AbsentKeysGiveTheDefaultOrKeepTheCallersValue) {
    EXPECT_FALSE(passive_mode());
    std::int32_t fraction = 256;
    read_full_dump_fraction(fraction);
    EXPECT_EQ(fraction, 256);
    EXPECT_EQ(settings_module(), settings_module()) << "one module per process";
    EXPECT_NE(GetModuleHandleW(L"ksnProperty.dll"), nullptr);
}

TEST(SettingsTest, MalformedKeyRaisesFromTheModule) {
    EXPECT_THROW(read_integer(L"no-scheme", 0), std::invalid_argument);
    EXPECT_THROW(read_integer(L"avcfg://settings/Active", 0), std::invalid_argument);
}

TEST(SettingsTest, AfterUnloadAnnouncementSettingsAreDestroyedWhilePriorityTenObjectsWork) {
    EXPECT_FALSE(passive_mode());
    EXPECT_EQ(cached_text_like.get([] { return 10; }, 10), 10);

    lifetime::run_at_exit_actions(100000);  // what the exported on_orvik_dll_unload does

    for (int i = 0; i < 2; ++i) {
        try {
            passive_mode();
            FAIL() << "settings still answered";
        } catch (const lifetime::object_already_destroyed& failure) {
            EXPECT_STREQ(failure.what(), "Object was already destroyed");
        }
    }
    EXPECT_EQ(cached_text_like.get([] { return 11; }, 10), 10);
}

}  // namespace
}  // namespace ksn::settings
