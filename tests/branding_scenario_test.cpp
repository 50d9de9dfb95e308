// Brand resolution of processes that lie in no installation, through the probe (the library's own code)
// copied under chosen names: the image name prefixes and the version resource decide.
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct probe_case {
    const char* name;
    const wchar_t* probe;      // built probe copied
    const wchar_t* copy_name;  // under this name
    std::string expected;      // lines of its output, in order
    friend void PrintTo(const probe_case& c, std::ostream* os) { *os << c.name; }
};

class ProbeNameTest : public testing::TestWithParam<probe_case> {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = fs::path(temp) / (L"wsc_probe_" + std::to_wstring(GetCurrentProcessId()));
        fs::create_directories(folder_);
        for (const wchar_t* runtime : {L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll", L"libwinpthread-1.dll"})
            fs::copy_file(wsc_test::bin_folder() + runtime, folder_ / runtime,
                          fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

TEST_P(ProbeNameTest, ResolvesByNameAndResource) {
    const fs::path probe = folder_ / GetParam().copy_name;
    fs::copy_file(wsc_test::bin_folder() + GetParam().probe, probe);
    const auto result = wsc_test::run_process(probe.wstring(), L"probe");
    EXPECT_EQ(result.exit_code, 0u);
    std::string output = result.output;  // the probe prints in text mode: CR LF
    std::erase(output, '\r');
    EXPECT_NE(output.find(GetParam().expected), std::string::npos) << output;
}

// The shared test prefix has the first brand's antivirus installed, and nothing of the second brand.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeNameTest,
    testing::Values(
        // The process image prefix: the brand-only record is stored, and every derived value falls back.
        probe_case{
            "SecondBrandPrefix", L"brand_probe.exe", L"zelprobe.exe",
            "brand=2\ninfo=2|6|-|-|-\nav_subkey=SOFTWARE\\ZEL\\Antivirus\n"
            "program_folder=error 2 Unable to retrieve path of the program directory!\n"
            "data_folder=C:\\ProgramData\\ZEL\\Antivirus\nlog_folder=C:\\ProgramData\\ZEL\\Antivirus\\log\n"
            "storage=ZelPersistentStorage\n"},
        // The first brand's fallback subkey names its installed key (registry keys ignore case).
        probe_case{"FirstBrandPrefix", L"brand_probe.exe", L"ksnprobe.exe",
                   "brand=1\ninfo=1|6|-|-|-\nav_subkey=SOFTWARE\\ORVIK Software\\Orvik\n"
                   "program_folder=C:\\Program Files\\Orvik Software\\Orvik\n"
                   "data_folder=C:\\ProgramData\\ORVIK Software\\Orvik\n"},
        // Prefixes are case-sensitive; the probe's resource names no brand: nothing is left.
        probe_case{"PrefixInCapitals", L"brand_probe.exe", L"KSNprobe.exe",
                   "brand=error -1 Unable to recognize brand of the current process/module\n"
                   "info=error -1 Cannot retrieve BrandInfo data from registry for PLS key: "
                   "ksn::branding::setupkit\n"},
        // The module's own version resource names the second brand.
        probe_case{"ModuleResource", L"brand_probe_zel.exe", L"probe.exe", "brand=2\ninfo=2|6|-|-|-\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
