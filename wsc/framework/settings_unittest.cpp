// The settings module reached from this executable: ksnProperty.dll, log.dll and dll_loader.dll beside
// it in build/bin. The installation key of build/bin holds no settings but what a case writes and removes.
#include "framework/settings.h"

#include "framework/at_exit.h"
#include "framework/framework_errors.h"
#include "framework/lifetime_object.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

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
    EXPECT_THROW(settings_module()->read_integer(L"no-scheme", 0), std::invalid_argument);
    EXPECT_THROW(settings_module()->read_integer(L"avcfg://settings/Active", 0), std::invalid_argument);
}

// What the module raises reaches this caller as the object it raised: its type, a message of any length
// (here over 2000 bytes of UTF-8) and a system error's code and category.
TEST(SettingsTest, TheModulesExceptionsReachTheCallerWhole) {
    const std::wstring key(700, L'\u00e9');
    std::string utf8_key;
    for (std::size_t i = 0; i < key.size(); ++i)
        utf8_key += "\xC3\xA9";
    try {
        settings_module()->read_integer(key.c_str(), 0);
        FAIL() << "a malformed key was read";
    } catch (const std::invalid_argument& failure) {
        EXPECT_EQ(std::string(failure.what()), "bad settings key '" + utf8_key + "': no scheme");
    }

    // The installation key of build/bin: the company and product are the two folders holding the module.
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(GetModuleHandleW(L"ksnProperty.dll"), path, MAX_PATH);
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::wstring root = L"SOFTWARE\\" + folder.parent_path().filename().wstring() + L"\\" +
                              folder.filename().wstring() + L"\\Settings\\wholetest";
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, (root + L"\\test\\Text").c_str(), L"Value", REG_SZ, L"1", 4),
        ERROR_SUCCESS);
    const struct cleanup {
        std::wstring key;
        ~cleanup() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); }
    } cleaned{root};
    try {
        settings_module()->read_integer(L"wholetest://test/Text/Value", 7);
        FAIL() << "a text value was read as an integer";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code(), std::error_code(ERROR_UNSUPPORTED_TYPE, std::system_category()));
        EXPECT_STREQ(failure.what(), std::system_error(ERROR_UNSUPPORTED_TYPE, std::system_category(),
                                                       "settings value is not a REG_DWORD")
                                         .what());
    }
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
