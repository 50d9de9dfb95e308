// The boundaries between a module linked with its own C++ runtime (this test executable, linked as
// wsc.dll is) and the suite modules beside it in build/bin (ksnProperty.dll, log.dll, dll_loader.dll).
// An exception that crossed one would end this process (each runtime has its own unwinder), so every
// case throws on one side, catches on the same side, and goes on.
#include "framework/delay_load.h"
#include "framework/exceptions.h"
#include "framework/framework_errors.h"
#include "framework/log.h"
#include "framework/settings.h"
#include "ksn/dll_loader/dll_loader.h"
#include "support/log_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// The settings key of the installation folder build/bin (company and product: the two folders holding
// ksnProperty.dll), under which the cases below keep their own section.
std::wstring settings_root() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(GetModuleHandleW(L"ksnProperty.dll"), path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L'\\'));
    const std::wstring product = folder.substr(folder.find_last_of(L'\\') + 1);
    folder.resize(folder.find_last_of(L'\\'));
    const std::wstring company = folder.substr(folder.find_last_of(L'\\') + 1);
    return L"SOFTWARE\\" + company + L"\\" + product + L"\\Settings";
}

TEST(ModuleBoundaryTest, SettingsFailuresRaisedInTheModuleAreRaisedAgainHere) {
    // The module raises std::invalid_argument on its side and answers it; this side raises it again.
    try {
        ksn::settings::read_integer(L"no-scheme", 0);
        FAIL() << "a malformed key was read";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "bad settings key 'no-scheme': no scheme");
    }

    // A system error keeps its value and the text it was raised with.
    ksn::settings::passive_mode();  // loads the module
    const std::wstring section = settings_root() + L"\\boundary\\test\\Text";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, section.c_str(), L"Value", REG_SZ, L"1", 4), ERROR_SUCCESS);
    try {
        ksn::settings::read_integer(L"boundary://test/Text/Value", 7);
        FAIL() << "a text value was read as an integer";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code().value(), ERROR_UNSUPPORTED_TYPE);
        EXPECT_EQ(failure.code().category(), std::system_category());
        EXPECT_STREQ(failure.what(), std::system_error(ERROR_UNSUPPORTED_TYPE, std::system_category(),
                                                       "settings value is not a REG_DWORD")
                                         .what());
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (settings_root() + L"\\boundary").c_str());
    EXPECT_FALSE(ksn::settings::passive_mode()) << "the module still answers";
}

// Every method of the log module catches inside it (none of its steps raises anything a caller can
// provoke); this side describes its own exceptions as text before they reach the module.
TEST(ModuleBoundaryTest, ExceptionsAreDescribedOnThisSideBeforeTheyReachTheLogModule) {
    const wsc_test::temp_folder folder(L"wsc_boundary");
    const auto file = folder.path() / L"wsc.log";

    ksn::log::write(1, "wsc", "%s", "before any file");
    ksn::log::set_file(file.wstring(), 4194304, 0, 1);

    // This side throws and catches the nested exception while describing it for the module.
    try {
        try {
            throw ksn::exceptions::error(5, "inner %d", 1);
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::exception& failure) {
        ksn::log::write_exception(4, "wsc", failure, "%s", "run");
    }
    const auto entries = wsc_test::log_entries(file);
    EXPECT_TRUE(wsc_test::log_contains(entries, "L1 wsc: before any file"));
    EXPECT_TRUE(
        wsc_test::log_contains(entries,
                               "L4 wsc: run [std::_Nested_exception<std::runtime_error>, code -1: outer] "
                               "[ksn::exceptions::error, code 5: inner 1]"))
        << (entries.empty() ? "" : entries.back());
}

TEST(ModuleBoundaryTest, LoaderFailuresAreErrorCodesAndTheHookRaisesOnThisSide) {
    ksn::delay_load::load("dll_loader.dll");
    SetLastError(0);
    EXPECT_EQ(ksn::dll_loader::load_dll(L"C:\\no\\such\\library.dll", nullptr), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(ksn::dll_loader::free_dll(nullptr));
    // This side's loading raises its own exceptions on this side.
    try {
        ksn::delay_load::load("ksnMissing.dll");
        FAIL() << "an unknown library loaded";
    } catch (const ksn::exceptions::fatal& failure) {
        EXPECT_EQ(failure.code(), 87);
        EXPECT_STREQ(failure.what(), "not a delay-loaded library: ksnMissing.dll");
    }
}

}  // namespace
