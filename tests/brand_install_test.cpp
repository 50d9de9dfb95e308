// The product as scripts/prefix installs it for one brand (WSC_INSTALLED_BRAND: 1, 2 or 3): processes in
// the program folder resolve that brand and installation, and the relay's run writes its log into the
// brand's data folder.
#include "support/process.h"
#include "support/sp_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct installation {
    const wchar_t* program_folder;
    const wchar_t* data_folder;
    std::string expected_probe;
};

const installation& installed() {
#if WSC_INSTALLED_BRAND == 1
    static const installation it{
        L"C:\\Program Files\\Orvik Software\\Orvik", L"C:\\ProgramData\\Orvik Software\\Orvik",
        "brand=1\n"
        "info=1|0|SOFTWARE\\Orvik Software\\Orvik|C:\\Program Files\\Orvik Software\\Orvik|"
        "C:\\ProgramData\\Orvik Software\\Orvik\n"
        "av_subkey=SOFTWARE\\Orvik Software\\Orvik\n"
        "program_folder=C:\\Program Files\\Orvik Software\\Orvik\n"
        "data_folder=C:\\ProgramData\\Orvik Software\\Orvik\n"
        "log_folder=C:\\ProgramData\\Orvik Software\\Orvik\\log\n"
        "storage=OrvikPersistentStorage\n"};
#elif WSC_INSTALLED_BRAND == 2
    static const installation it{L"C:\\Program Files\\ZEL\\Antivirus", L"C:\\ProgramData\\ZEL\\Antivirus",
                                 "brand=2\n"
                                 "info=2|0|SOFTWARE\\ZEL\\Antivirus|C:\\Program Files\\ZEL\\Antivirus|"
                                 "C:\\ProgramData\\ZEL\\Antivirus\n"
                                 "av_subkey=SOFTWARE\\ZEL\\Antivirus\n"
                                 "program_folder=C:\\Program Files\\ZEL\\Antivirus\n"
                                 "data_folder=C:\\ProgramData\\ZEL\\Antivirus\n"
                                 "log_folder=C:\\ProgramData\\ZEL\\Antivirus\\log\n"
                                 "storage=ZelPersistentStorage\n"};
#else
    // The third brand's product is no antivirus: its subkey is the fallback built from its names.
    static const installation it{
        L"C:\\Program Files\\Morlen\\Pyx Tunnel", L"C:\\ProgramData\\Morlen\\Pyx Tunnel",
        "brand=3\n"
        "info=3|7|SOFTWARE\\Morlen\\Pyx Tunnel|C:\\Program Files\\Morlen\\Pyx Tunnel|"
        "C:\\ProgramData\\Morlen\\Pyx Tunnel\n"
        "av_subkey=SOFTWARE\\Morlen\\Pyx Tunnel\n"
        "program_folder=C:\\Program Files\\Morlen\\Pyx Tunnel\n"
        "data_folder=C:\\ProgramData\\Morlen\\Pyx Tunnel\n"
        "log_folder=C:\\ProgramData\\Morlen\\Pyx Tunnel\\log\n"
        "storage=OrvikPersistentStorage\n"};
#endif
    return it;
}

std::wstring in_program_folder(const wchar_t* file) {
    return std::wstring(installed().program_folder) + L"\\" + file;
}

std::string log_text() {
    std::ifstream file(fs::path(installed().data_folder) / L"log" / L"wsc.log", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A text no other run writes.
std::wstring marker() {
    return L"/marker:" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
}

TEST(BrandInstallTest, ProbeInTheProgramFolderResolvesTheInstallation) {
    const std::wstring probe = in_program_folder(L"brand_probe.exe");
    ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + L"brand_probe.exe").c_str(), probe.c_str(), FALSE))
        << GetLastError();
    const auto result = wsc_test::run_process(probe, L"brand_probe.exe");
    DeleteFileW(probe.c_str());
    EXPECT_EQ(result.exit_code, 0u);
    std::string output = result.output;  // the probe prints in text mode: CR LF
    std::erase(output, '\r');
    EXPECT_NE(output.find(installed().expected_probe), std::string::npos) << output;
}

// The relay in the program folder: the first and second brand run and log "wsc started" into the data
// folder's log; the third has no Security Center instance GUID, so its run ends before the log is set.
TEST(BrandInstallTest, RelayRunLogsIntoTheDataFolder) {
    const std::wstring command_line = L"wsc_relay.exe /update " + marker();
    const auto result = wsc_test::run_process(in_program_folder(L"wsc_relay.exe"), command_line);
    const std::string log = log_text();
    const std::string started =
        "wsc: wsc started: '" + std::string(command_line.begin(), command_line.end()) + "'";
#if WSC_INSTALLED_BRAND == 3
    EXPECT_EQ(result.exit_code, 4294967295u) << result.output;
    EXPECT_EQ(log.find(started), std::string::npos) << log;
#else
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    // The same process resolved the brand from its image path: entries read "<date> <time> p<pid> ...".
    std::istringstream lines(log);
    std::string process;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(started) != std::string::npos)
            process = line.substr(0, line.find(" t"));
    }
    ASSERT_FALSE(process.empty()) << log;
    const std::string pid = process.substr(process.rfind(' '));
    const std::string resolved = pid + " t";
    bool found = false;
    std::istringstream again(log);
    for (std::string line; std::getline(again, line);) {
        found = found || (line.find(resolved) != std::string::npos &&
                          line.find("L0 branding: BrandInfo matched by process image path, brand: " +
                                    std::to_string(WSC_INSTALLED_BRAND)) != std::string::npos);
    }
    EXPECT_TRUE(found) << "no branding entry of" << pid << " in\n" << log;
#endif
}

#if WSC_INSTALLED_BRAND != 3
// The process entries of one run from its "wsc started" entry on, found by the marker of that entry. Earlier
// entries of the same process id belong to an earlier process of the prefix that had the same id.
std::vector<std::string> entries_of_run(const std::string& log, const std::wstring& run_marker) {
    const std::string mark(run_marker.begin(), run_marker.end());
    std::vector<std::string> lines;
    std::istringstream stream(log);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    std::string process;
    std::size_t start = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("wsc started: '") != std::string::npos &&
            lines[i].find(mark) != std::string::npos) {
            process = lines[i].substr(0, lines[i].find(" t"));
            start = i;
        }
    }
    if (process.empty())
        return {};
    const std::string pid = process.substr(process.rfind(' ')) + " t";
    std::vector<std::string> entries;
    for (std::size_t i = start; i < lines.size(); ++i) {
        if (lines[i].find(pid) != std::string::npos)
            entries.push_back(lines[i]);
    }
    return entries;
}

bool has_entry(const std::vector<std::string>& entries, const std::string& text) {
    for (const std::string& line : entries) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

const wchar_t* av_service_image() {
    return WSC_INSTALLED_BRAND == 1 ? L"OrvikSvc.exe" : L"ZELSvc.exe";
}

// The service mode is taken only from a parent the brand's driver vouches for: the antivirus service in
// the program folder, not the test.
TEST(BrandInstallTest, ServiceModeTrustedOnlyThroughTheDriver) {
    ASSERT_TRUE(wsc_test::sp_driver::ensure_running(WSC_INSTALLED_BRAND == 1 ? L"ksnsp" : L"zelsp"));
    const std::wstring service_mark = marker();
    const auto trusted =
        wsc_test::run_process(in_program_folder(av_service_image()),
                              std::wstring(av_service_image()) + L" /svc /update " + service_mark);
    // Trusted, the run goes on to the update, which names no product: 160 (an untrusted start answers 5).
    EXPECT_EQ(trusted.exit_code, 160u) << trusted.output;
    const auto service_run = entries_of_run(log_text(), service_mark);
    ASSERT_FALSE(service_run.empty()) << log_text();
    EXPECT_FALSE(has_entry(service_run, "not trusted start")) << log_text();

    const std::wstring direct_mark = marker() + L"-direct";
    EXPECT_EQ(wsc_test::run_process(in_program_folder(L"wsc_relay.exe"), L"wsc_relay.exe /svc " + direct_mark)
                  .exit_code,
              5u);
    EXPECT_TRUE(has_entry(entries_of_run(log_text(), direct_mark),
                          "code 5: not trusted start, parent pid: " + std::to_string(GetCurrentProcessId())))
        << log_text();
}
#endif

#if WSC_INSTALLED_BRAND == 2
// Without the driver nobody vouches for the antivirus service either.
TEST(BrandInstallTest, ServiceModeRefusedWithoutTheDriver) {
    wsc_test::sp_driver driver(L"zelsp");
    driver.stop();
    const std::wstring command_line = L"ZELSvc.exe /svc /update " + marker();
    EXPECT_EQ(wsc_test::run_process(in_program_folder(L"ZELSvc.exe"), command_line).exit_code, 5u);
}
#endif

}  // namespace
