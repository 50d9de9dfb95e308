// What scripts/prefix installs for the self-protection driver and the antivirus service, per brand: the
// driver services whose devices the brand uses, trusting the brand's program folder, and the service
// stand-in that runs the installed relay. Built once per brand (WSC_INSTALLED_BRAND: 1 Orvik, 2 Zel,
// 3 Pyx) and run in a prefix of that brand.
#include "branding/sp_access.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

struct installation {
    const char* brand;
    std::wstring program_folder;
    bool first_brand_driver;   // service ksnsp, the first brand's devices
    bool second_brand_driver;  // service zelsp, the second brand's devices
    const wchar_t* service_image;
    friend void PrintTo(const installation& c, std::ostream* os) { *os << c.brand; }
};

installation installed() {
    switch (WSC_INSTALLED_BRAND) {
        case 1:
            return {"Orvik", L"C:\\Program Files\\Orvik Software\\Orvik", true, false, L"OrvikSvc.exe"};
        case 2:
            return {"Zel", L"C:\\Program Files\\ZEL\\Antivirus", false, true, L"ZELSvc.exe"};
        default:
            // Pyx asks the second brand's driver about trust and tells the first brand's about dumps; it has
            // no antivirus service.
            return {"Pyx", L"C:\\Program Files\\Morlen\\Pyx Tunnel", true, true, nullptr};
    }
}

std::optional<DWORD> read_dword(const std::wstring& key, const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::wstring service_key(const wchar_t* service) {
    return std::wstring(L"System\\CurrentControlSet\\Services\\") + service;
}

class SpInstallTest : public ::testing::TestWithParam<installation> {};

TEST_P(SpInstallTest, DriverServicesStartWithEverySession) {
    const installation& expected = GetParam();
    for (const auto& [service, wanted] : {std::pair{L"ksnsp", expected.first_brand_driver},
                                          std::pair{L"zelsp", expected.second_brand_driver}}) {
        const std::wstring key = service_key(service);
        if (!wanted) {
            EXPECT_FALSE(read_dword(key, L"Type")) << testing::PrintToString(service) << " is installed";
            continue;
        }
        EXPECT_EQ(read_dword(key, L"Type"), std::optional<DWORD>(SERVICE_KERNEL_DRIVER))
            << testing::PrintToString(service);
        EXPECT_EQ(read_dword(key, L"Start"), std::optional<DWORD>(SERVICE_AUTO_START))
            << testing::PrintToString(service);
        wchar_t folders[512] = {};
        DWORD size = sizeof folders;
        EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"TrustedFolders", RRF_RT_REG_MULTI_SZ,
                               nullptr, folders, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(folders), expected.program_folder);
        EXPECT_EQ(folders[expected.program_folder.size() + 1], L'\0') << "more than one trusted folder";
    }
}

// A process started from the program folder is trusted by each installed driver; the test itself, from
// the build folder, is not.
TEST_P(SpInstallTest, InstalledDriversTrustTheProgramFolder) {
    const installation& expected = GetParam();
    const std::wstring relay = expected.program_folder + L"\\wsc_relay.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring command_line = L"\"" + relay + L"\"";
    ASSERT_TRUE(CreateProcessW(relay.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &process))
        << "CreateProcessW failed: " << GetLastError();

    for (const auto& [first_brand, wanted] :
         {std::pair{true, expected.first_brand_driver}, std::pair{false, expected.second_brand_driver}}) {
        ksn::branding::sp_access access([first = first_brand] { return first; });
        EXPECT_EQ(access.is_trusted_process(process.dwProcessId), wanted ? 1u : 0u)
            << "first brand " << first_brand;
        EXPECT_EQ(access.is_trusted_process(GetCurrentProcessId()), 0u) << "first brand " << first_brand;
        EXPECT_EQ(ksn::branding::send_dump_notification(first_brand),
                  wanted ? 0u : static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND))
            << "first brand " << first_brand;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
}

TEST_P(SpInstallTest, TheServiceImageRunsTheInstalledRelay) {
    const installation& expected = GetParam();
    namespace fs = std::filesystem;
    for (const wchar_t* image : {L"OrvikSvc.exe", L"ZELSvc.exe"}) {
        const bool wanted = expected.service_image && std::wstring(image) == expected.service_image;
        EXPECT_EQ(fs::exists(fs::path(expected.program_folder) / image), wanted)
            << testing::PrintToString(image);
    }
    if (!expected.service_image)
        return;
    // The relay's answer to an argument without a mode: 87, passed on by the service.
    const auto result = wsc_test::run_process(expected.program_folder + L"\\" + expected.service_image,
                                              std::wstring(expected.service_image) + L" stray");
    EXPECT_EQ(result.exit_code, 87u) << result.output;
}

// Named after the brand, so that the three builds of this test tell their results apart.
INSTANTIATE_TEST_SUITE_P(Installed, SpInstallTest, ::testing::Values(installed()),
                         [](const auto& info) { return std::string(info.param.brand); });

}  // namespace
