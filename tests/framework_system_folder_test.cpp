// A settings module that is not beside the library is taken from the system folder. Runs in its own
// prefix: it places ksnProperty.dll into that prefix's system folder for the length of the test.
#include "support/process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using wsc_test::bin_folder;

TEST(DelayLoadTest, LibraryMissingBesideTheModuleIsTakenFromTheSystemFolder) {
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const fs::path folder = fs::path(temp) / (L"wsc_sysdir_" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(folder);
    for (const wchar_t* file : {L"framework_probe.exe", L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll",
                                L"libwinpthread-1.dll", L"dll_loader.dll", L"log.dll"})
        fs::copy_file(bin_folder() + file, folder / file, fs::copy_options::overwrite_existing);
    const fs::path placed = fs::path(system) / L"ksnProperty.dll";
    fs::copy_file(bin_folder() + L"ksnProperty.dll", placed, fs::copy_options::overwrite_existing);

    auto result =
        wsc_test::run_process((folder / L"framework_probe.exe").wstring(), L"framework_probe.exe settings");
    std::erase(result.output, '\r');
    // Its settings key comes from its own folder: SOFTWARE\windows\system32\Settings, empty here.
    EXPECT_EQ(result.output, "passive: 0\npassive: 0\nfraction: 256\nprovider: done\n");

    fs::remove(placed);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\windows\\system32\\Settings");
    fs::remove_all(folder);
}

}  // namespace
