// The antivirus service stand-ins (OrvikSvc.exe, ZELSvc.exe): they start the relay beside them with
// exactly their own arguments and end with its exit code, all 32 bits of it.
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using wsc_test::bin_folder;
using wsc_test::run_process;

struct service_image {
    const char* name;
    const wchar_t* file;
    friend void PrintTo(const service_image& c, std::ostream* os) { *os << c.name; }
};

// The stand-in alone in a folder with a relay that prints how it was started.
class AvServiceTest : public ::testing::TestWithParam<service_image> {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // One folder per test process: ctest runs the cases side by side.
        folder_ = fs::path(temp) /
                  (L"wsc av service " + std::to_wstring(GetCurrentProcessId()) + L" " + GetParam().file);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const auto copy = [&](const std::wstring& from, const std::wstring& to) {
            fs::copy_file(bin_folder() + from, folder_ / to, fs::copy_options::overwrite_existing);
        };
        copy(GetParam().file, GetParam().file);
        copy(L"echo_relay.exe", L"wsc_relay.exe");
        for (const wchar_t* runtime : {L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll", L"libwinpthread-1.dll"})
            copy(runtime, runtime);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::wstring service() const { return (folder_ / GetParam().file).wstring(); }
    std::string relay_started_as(const std::string& arguments) const {
        return "[\"" + (folder_ / L"wsc_relay.exe").string() + "\"" + arguments + "]";
    }

    fs::path folder_;
};

TEST_P(AvServiceTest, PassesItsArgumentsExactly) {
    struct {
        std::wstring command_line;
        std::string arguments;
    } cases[] = {
        {L"svc.exe", ""},
        {L"svc.exe /svc /update /av_as:on", " /svc /update /av_as:on"},
        // Spacing, tabs, quotes and a trailing blank survive as they are.
        {L"svc.exe  /svc\t\"a b\" /x:\"y z\" ", "  /svc\t\"a b\" /x:\"y z\" "},
        // A quoted program name ends at its closing quote, whatever it holds.
        {L"\"C:\\some where\\svc.exe\" /svc", " /svc"},
        {L"\"C:\\some where\\svc.exe\"/svc", "/svc"},
    };
    for (const auto& c : cases) {
        const auto result = run_process(service(), c.command_line);
        EXPECT_EQ(result.output, relay_started_as(c.arguments))
            << "for " << testing::PrintToString(c.command_line);
        EXPECT_EQ(result.exit_code, 0u);
    }
}

TEST_P(AvServiceTest, EndsWithTheRelaysFullExitCode) {
    for (const auto& [text, code] : {std::pair{L"-1", 4294967295u}, std::pair{L"0xC0000005", 0xC0000005u},
                                     std::pair{L"775", 775u}, std::pair{L"0", 0u}}) {
        const auto result = run_process(service(), L"svc.exe /svc", {{L"WSC_ECHO_EXIT_CODE", text}});
        EXPECT_EQ(result.exit_code, code) << "relay ended with " << testing::PrintToString(text);
    }
}

TEST_P(AvServiceTest, AMissingRelayEndsWithTheSystemError) {
    fs::remove(folder_ / L"wsc_relay.exe");
    const auto result = run_process(service(), L"svc.exe /svc");
    EXPECT_EQ(result.exit_code, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(result.output.find("cannot start"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Images, AvServiceTest,
                         ::testing::Values(service_image{"FirstBrand", L"OrvikSvc.exe"},
                                           service_image{"SecondBrand", L"ZELSvc.exe"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
