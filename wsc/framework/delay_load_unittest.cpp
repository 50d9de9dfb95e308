// Delay loading of the suite modules beside this executable (build/bin), through the pre-load hook: a
// call into a library nobody loaded yet, and the unloading of the libraries at termination.
#include "framework/delay_load.h"

#include "framework/at_exit.h"
#include "framework/exceptions.h"
#include "ksn/dll_loader/dll_loader.h"
#include "ksn/log/log_module.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace ksn::delay_load {
namespace {

std::wstring folder_of(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.rfind(L'\\') + 1);
}

TEST(DelayLoadTest, FirstCallLoadsTheLibraryFromBesideThisModule) {
    ASSERT_EQ(GetModuleHandleW(L"dll_loader.dll"), nullptr);
    EXPECT_FALSE(dll_loader::free_dll(nullptr));  // a call through the stub: the hook loads the library
    const HMODULE loader = GetModuleHandleW(L"dll_loader.dll");
    ASSERT_NE(loader, nullptr) << "the call did not load dll_loader.dll";
    EXPECT_EQ(folder_of(loader), folder_of(nullptr));
}

TEST(DelayLoadTest, LibrariesAskingForOrderedUnloadGoAtTermination) {
    ASSERT_EQ(GetModuleHandleW(L"log.dll"), nullptr);
    // Through the stub, as a first call: the hook loads log.dll through the loader.
    EXPECT_NE(log::detail::GetModuleLifetimeObject(), nullptr);
    ASSERT_NE(GetModuleHandleW(L"log.dll"), nullptr);
    load("ksnProperty.dll");
    ASSERT_NE(GetModuleHandleW(L"ksnProperty.dll"), nullptr);

    lifetime::run_at_exit_actions(0);  // what the library's termination runs

    EXPECT_EQ(GetModuleHandleW(L"log.dll"), nullptr) << "log.dll stayed loaded";
    EXPECT_EQ(GetModuleHandleW(L"ksnProperty.dll"), nullptr) << "ksnProperty.dll stayed loaded";
    EXPECT_NE(GetModuleHandleW(L"dll_loader.dll"), nullptr) << "the loader itself is never unloaded";

    // The stubs are back: the next call loads the library again, and it is unloaded again.
    EXPECT_NE(log::detail::GetModuleLifetimeObject(), nullptr);
    EXPECT_NE(GetModuleHandleW(L"log.dll"), nullptr);
    lifetime::run_at_exit_actions(0);
    EXPECT_EQ(GetModuleHandleW(L"log.dll"), nullptr) << "log.dll stayed loaded after its second load";
}

TEST(DllLoaderTest, EachLoadTakesOneReferenceThatEachFreeGivesBack) {
    const std::wstring path = folder_of(nullptr) + L"ksnProperty.dll";
    ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr);
    const HMODULE first = dll_loader::load_dll(path.c_str(), nullptr);
    ASSERT_NE(first, nullptr) << "load_dll failed: " << GetLastError();
    EXPECT_EQ(dll_loader::load_dll(path.c_str(), nullptr), first);
    EXPECT_TRUE(dll_loader::free_dll(first));
    EXPECT_EQ(GetModuleHandleW(path.c_str()), first) << "one free gave back both references";
    EXPECT_TRUE(dll_loader::free_dll(first));
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "the library stayed loaded";

    EXPECT_EQ(dll_loader::load_dll((folder_of(nullptr) + L"missing.dll").c_str(), nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A host whose own folder and the system folder hold no suite modules, while its PATH leads to them: the
// first call through a stub fails with the delay-load helper's structured exception, which is what its
// caller sees (a C++ exception cannot pass back through the stubs), and nothing is loaded by the search
// order.
TEST(DelayLoadTest, ALibraryNotFoundIsNeverLoadedBySearchOrder) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    if (GetFileAttributesW((std::wstring(system) + L"\\log.dll").c_str()) != INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the suite modules are in the system folder of this prefix";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder =
        std::wstring(temp) + L"wsc_delay_probe_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    const std::wstring bin = folder_of(nullptr);
    for (const wchar_t* file :
         {L"delay_load_probe.exe", L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll", L"libwinpthread-1.dll"})
        ASSERT_TRUE(CopyFileW((bin + file).c_str(), (folder + L"\\" + file).c_str(), FALSE))
            << GetLastError();
    wchar_t path[32768];
    const DWORD length = GetEnvironmentVariableW(L"PATH", path, 32768);
    const std::wstring probe = folder + L"\\delay_load_probe.exe";
    const auto result = wsc_test::run_process(probe, L"\"" + probe + L"\"",
                                              {{L"PATH", bin + L";" + std::wstring(path, length)}});
    for (const wchar_t* file :
         {L"delay_load_probe.exe", L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll", L"libwinpthread-1.dll"})
        DeleteFileW((folder + L"\\" + file).c_str());
    RemoveDirectoryW(folder.c_str());
    EXPECT_EQ(result.output.find("loaded "), std::string::npos) << result.output;
    EXPECT_EQ(result.exit_code, 0xC06D007Eu) << result.output;
}

// While the system tears the process's libraries down, the hook leaves the loading to the delay-load helper,
// which loads the library by its name: the probe's first call into log.dll, made from a library's detach
// at process exit, comes back with the log.dll beside it.
TEST(DelayLoadTest, WhileTheProcessEndsTheHelperLoadsTheLibraryItself) {
    const std::wstring probe = folder_of(nullptr) + L"delay_load_probe.exe";
    const auto result = wsc_test::run_process(probe, L"\"" + probe + L"\" at-exit");
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    std::string bin;
    for (const wchar_t c : folder_of(nullptr))
        bin += static_cast<char>(c);  // the build folder's path is ASCII
    EXPECT_NE(result.output.find("loaded " + bin + "log.dll"), std::string::npos) << result.output;
}

TEST(DelayLoadTest, UnknownLibraryIsABrokenPrecondition) {
    EXPECT_THROW(load("other.dll"), exceptions::fatal);
}

}  // namespace
}  // namespace ksn::delay_load
