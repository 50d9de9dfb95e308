// The library's access to the suite modules, from folders arranged like an installation: the modules
// present, missing or broken (the probe host is the library's code, see hosts/framework_probe.cpp), log
// entries of two processes at once, and the unloading of delay-loaded modules when wsc.dll goes.
#include "support/log_lock.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wsc_test::bin_folder;
using wsc_test::run_process;

// The probe runs from its own folder and not from bin_folder, so the compiler's runtime libraries
// must be copied beside it or it would not start.
const std::vector<std::wstring> runtime = {L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll", L"libwinpthread-1.dll"};
// A test that wants a module missing passes a shorter list to the installation instead of this
// one.
const std::vector<std::wstring> all_modules = {L"dll_loader.dll", L"log.dll", L"ksnProperty.dll"};

fs::path temp_folder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return temp;
}

// The probe's output with its line ends as "\n".
wsc_test::process_result without_cr(wsc_test::process_result result) {
    std::erase(result.output, '\r');
    return result;
}

// Two framework_probe processes at once, each writing `per_thread` entries to `log` on each of two
// threads (`limit`: the log's size limit, the probe's default when empty); what each printed.
std::vector<wsc_test::process_result> two_log_writers(const fs::path& log, int per_thread,
                                                      const std::wstring& limit = L"") {
    std::vector<wsc_test::process_result> results(2);
    std::vector<std::thread> processes;
    for (int p = 0; p < 2; ++p) {
        processes.emplace_back([&, p] {
            const std::wstring probe = bin_folder() + L"framework_probe.exe";
            results[p] = without_cr(run_process(probe, L"framework_probe.exe log \"" + log.wstring() +
                                                           L"\" " + std::to_wstring(per_thread) + L" 2" +
                                                           (limit.empty() ? L"" : L" " + limit)));
        });
    }
    for (auto& process : processes)
        process.join();
    return results;
}

// An entry of those writers: process id (1), thread id (2), entry (3), thread index (4), process id as
// the probe printed it (5).
const std::regex probe_entry(
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} p(\d+) t(\d+) L2 probe: entry (\d+) of thread (\d) of process (\d+): )"
    R"(a line long enough to be cut if writes interleaved\r$)");

// An installation folder <temp>\wsc_fw_<pid>\<company>\<product> holding the probe, the runtime and the
// chosen modules; its settings live under HKLM\SOFTWARE\<company>\<product>\Settings.
class installation {
public:
    // The process id keeps test processes running at the same time apart, both on disk and in the
    // registry. The company name doubles as the name of the root folder: process 1234 with product
    // "settings" gets <temp>\wsc_fw_1234\wsc_fw_1234\settings and the key
    // SOFTWARE\wsc_fw_1234\settings\Settings.
    installation(const std::wstring& product, const std::vector<std::wstring>& modules)
        : company_(L"wsc_fw_" + std::to_wstring(GetCurrentProcessId())), product_(product) {
        root_ = temp_folder() / company_;
        folder_ = root_ / company_ / product_;
        fs::create_directories(folder_);
        std::vector<std::wstring> files = runtime;
        files.push_back(L"framework_probe.exe");
        files.insert(files.end(), modules.begin(), modules.end());
        for (const auto& file : files)
            fs::copy_file(bin_folder() + file, folder_ / file, fs::copy_options::overwrite_existing);
        // An earlier process with the same id may have left values behind, and the first probe has
        // to see an installation without settings.
        delete_settings();
    }
    // The error_code form of remove_all keeps a folder that can't be removed from throwing out of
    // the destructor, which would end the whole test process.
    ~installation() {
        delete_settings();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Overwrites a file of the same name, so it can also replace a module the constructor has
    // already copied.
    void add_file(const std::wstring& source, const std::wstring& name) const {
        fs::copy_file(source, folder_ / name, fs::copy_options::overwrite_existing);
    }
    std::wstring settings_key() const { return L"SOFTWARE\\" + company_ + L"\\" + product_ + L"\\Settings"; }

    void set_setting(const std::wstring& subkey, const wchar_t* name, DWORD value) const {
        // ASSERT_EQ leaves only this function, so after a failed key creation the calling test
        // goes on without the value. RegCreateKeyExW creates the missing keys along the path as
        // well.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (settings_key() + L"\\" + subkey).c_str(), 0, nullptr,
                                  0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }
    // The value, or -1 when absent.
    long long setting(const std::wstring& subkey, const wchar_t* name) const {
        // A value of another type than REG_DWORD also gives -1. The wider return type keeps that
        // apart from a stored 0xFFFFFFFF, which comes back as 4294967295.
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegGetValueW(HKEY_LOCAL_MACHINE, (settings_key() + L"\\" + subkey).c_str(), name,
                         RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
            return -1;
        return value;
    }

    // The command line repeats the program's name because its first word becomes argv[0]; the
    // arguments proper start after it.
    wsc_test::process_result probe(const std::wstring& arguments) const {
        const fs::path probe = folder_ / L"framework_probe.exe";
        return without_cr(run_process(probe.wstring(), L"framework_probe.exe " + arguments));
    }

private:
    // Deletes the company's whole tree, not just this product's. Two installations alive at once
    // in one process share that tree and root_, so the first one destroyed would take the other's
    // settings and files along.
    void delete_settings() const { RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + company_).c_str()); }

    std::wstring company_;
    std::wstring product_;
    fs::path root_;
    fs::path folder_;
};

// Each probe is a new process, so the second one has to read the changed values from the registry
// and can't answer from anything the first one kept in memory.
TEST(SettingsModuleTest, ReadsTheInstallationsSettingsAndStoresTheProviderValue) {
    const installation product(L"settings", all_modules);
    auto result = product.probe(L"settings");
    EXPECT_EQ(result.output, "passive: 0\npassive: 0\nfraction: 256\nprovider: done\n");
    // The probe's "provider: done" only tells that the call raised nothing; the stored value is
    // read back here from the registry.
    EXPECT_EQ(product.setting(L"avcfg\\providers\\FileSystemShield\\Common", L"ProviderEnabled"), 1);

    product.set_setting(L"avcfg\\settings\\PassiveMode", L"Active", 1);
    product.set_setting(L"avdef\\config\\Common", L"FullDumpFraction", 77);
    result = product.probe(L"settings");
    EXPECT_EQ(result.output, "passive: 1\npassive: 1\nfraction: 77\nprovider: done\n");
}

// The failure text is the exception's mangled type name, a colon and its message, so a case pins
// down the type raised as well as the wording.
struct broken_case {
    const char* name;
    std::vector<std::wstring> modules;
    bool broken_settings_module;
    std::string failure;  // what every settings access answers
    friend void PrintTo(const broken_case& c, std::ostream* os) { *os << c.name; }
};

class BrokenInstallationTest : public ::testing::TestWithParam<broken_case> {};

// The expected output repeats the failure for all four accesses. The second "passive" shows that
// asking again fails in the same way as the first time, and exit code 0 that the probe got through
// to its end.
TEST_P(BrokenInstallationTest, EverySettingsAccessRaisesTheSameFailure) {
    const auto& c = GetParam();
    const installation product(L"broken", c.modules);
    // Has to come after the constructor has made the folder. The case that sets this flag leaves
    // ksnProperty.dll out of its modules, so the broken file is the only one of that name there.
    if (c.broken_settings_module)
        product.add_file(bin_folder() + L"broken\\ksnProperty.dll", L"ksnProperty.dll");
    const auto result = product.probe(L"settings");
    std::string expected;
    for (const char* access : {"passive", "passive", "fraction", "provider"})
        expected += std::string(access) + " failed: " + c.failure + "\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exit_code, 0u);
}

// The first two cases copy the same modules and differ only in the flag: no settings module
// against one that can't be loaded. In the third the settings module is present, yet the failure
// names the loader. Each name becomes part of a test name, so it must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenInstallationTest,
    ::testing::Values(
        broken_case{"SettingsModuleMissing",
                    {L"dll_loader.dll", L"log.dll"},
                    false,
                    "N3ksn10exceptions17delay_load_failedE: Could not delay load dll: ksnProperty.dll"},
        broken_case{"SettingsModuleLacksAnImport",
                    {L"dll_loader.dll", L"log.dll"},
                    true,
                    "N3ksn2mi23load_dll_imports_failedE: Could not load dll imports"},
        broken_case{"LoaderMissing",
                    {L"log.dll", L"ksnProperty.dll"},
                    false,
                    "N3ksn10exceptions17delay_load_failedE: Could not delay load dll: dll_loader.dll"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only pointing the log at a file reports the missing module. The entries written afterwards are
// dropped silently, so the probe still prints "written", exits with 0 and leaves no file.
TEST(LogModuleTest, MissingLogModuleLosesEntriesAndFailsNothingButSetFile) {
    const installation product(L"nolog", {L"dll_loader.dll", L"ksnProperty.dll"});
    const fs::path log = temp_folder() / (L"wsc_nolog_" + std::to_wstring(GetCurrentProcessId()) + L".log");
    const auto result = product.probe(L"log \"" + log.wstring() + L"\" 20 2");
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.output,
              "set_file failed: N3ksn10exceptions17delay_load_failedE: Could not delay load dll: log.dll\n"
              "written\n");
    EXPECT_FALSE(fs::exists(log));
}

// Two processes of two threads each write at once, beside a third writer (this test) that holds the lock
// for each of its entries and writes them slowly: every entry of the two arrives whole and in order, and
// none lands inside one of the third's.
TEST(LogModuleTest, EntriesOfTwoProcessesWritingAtOnceAllArriveWhole) {
    const fs::path log = temp_folder() / (L"wsc_two_" + std::to_wstring(GetCurrentProcessId())) / L"wsc.log";
    fs::remove_all(log.parent_path());
    constexpr int per_thread = 300;
    wsc_test::piecewise_log_writer other(log);  // from when the probes have made the file
    const auto results = two_log_writers(log, per_thread);
    const int written = other.stop();
    for (const auto& result : results)
        EXPECT_EQ(result.output, "set_file: done\nwritten\n");
    EXPECT_EQ(other.failure(), "");
    EXPECT_GT(written, 0);
    const auto found = other.entries_in({log});
    EXPECT_EQ(found.torn, std::vector<std::string>{});
    EXPECT_EQ(found.whole, written);

    std::ifstream in(log, std::ios::binary);
    std::map<std::pair<std::string, std::string>, int> next;  // (process, thread) -> next entry
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(other.marker()) != std::string::npos)
            continue;  // the third writer's, checked above
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, probe_entry)) << "broken entry " << count << ": " << line;
        EXPECT_EQ(match[1].str(), match[5].str()) << line;
        const std::pair writer{match[1].str(), match[4].str()};
        EXPECT_EQ(std::stoi(match[3]), next[writer]++) << line;
        ++count;
    }
    EXPECT_EQ(count, 2 * 2 * per_thread);
    EXPECT_EQ(next.size(), 4u) << "expected entries of 2 threads in each of 2 processes";
    in.close();
    fs::remove_all(log.parent_path());
}

// Two processes writing while the file rotates: whichever of them rotates, the other writes on into the
// renamed file or the new one, and every line of both files is whole and in order. At a small limit every
// entry opens the file by name and it rotates every few entries; at a limit far above the entries' length
// the entries go through the held handle until the file nears the limit, it rotates once, and every entry
// of both processes is in one of the two files, none past the limit.
TEST(LogModuleTest, EntriesOfTwoProcessesStayWholeWhileTheFileRotates) {
    struct rotation_case {
        std::uintmax_t limit;
        int per_thread;
        bool all_kept;  // one rotation at most: nothing went with an older copy
    };
    for (const rotation_case test : {rotation_case{4096, 200, false}, rotation_case{131072, 360, true}}) {
        SCOPED_TRACE(test.limit);
        const fs::path log =
            temp_folder() / (L"wsc_rotating_" + std::to_wstring(GetCurrentProcessId())) / L"wsc.log";
        fs::remove_all(log.parent_path());
        const auto results = two_log_writers(log, test.per_thread, std::to_wstring(test.limit));
        for (const auto& result : results)
            EXPECT_EQ(result.output, "set_file: done\nwritten\n");

        std::map<std::pair<std::string, std::string>, int> last;  // (process, thread) -> last entry
        int count = 0;
        // The copy holds the older entries.
        for (const fs::path& file : {fs::path(log.wstring() + L".1"), log}) {
            ASSERT_TRUE(fs::exists(file)) << file.string();
            EXPECT_LE(fs::file_size(file), test.limit) << file.string();
            std::ifstream in(file, std::ios::binary);
            if (!test.all_kept)
                last.clear();
            for (std::string line; std::getline(in, line);) {
                std::smatch match;
                ASSERT_TRUE(std::regex_match(line, match, probe_entry))
                    << file.string() << ": broken entry: " << line;
                const std::pair writer{match[5].str(), match[4].str()};
                const int entry = std::stoi(match[3]);
                if (test.all_kept) {
                    EXPECT_EQ(entry, last.count(writer) ? last[writer] + 1 : 0)
                        << file.string() << ": " << line;
                } else if (last.count(writer)) {
                    EXPECT_GT(entry, last[writer]) << file.string() << ": " << line;
                }
                last[writer] = entry;
                ++count;
            }
        }
        if (test.all_kept) {
            EXPECT_EQ(count, 2 * 2 * test.per_thread);
            EXPECT_EQ(last.size(), 4u) << "expected entries of 2 threads in each of 2 processes";
        }
        fs::remove_all(log.parent_path());
    }
}

// wsc.dll loads log.dll through the loader when run writes its first entry; when the host frees wsc.dll
// the delay-loaded module that asked to be unloaded in order (it exports on_orvik_dll_unload) goes too.
TEST(DelayLoadTest, ModulesLoadedByWscGoWhenWscIsUnloaded) {
    ASSERT_EQ(GetModuleHandleW(L"log.dll"), nullptr) << "this test must not use the log itself";
    // The flag makes Windows look for the DLLs that wsc.dll needs in that DLL's own folder instead
    // of the test program's. It requires a full path.
    HMODULE wsc = LoadLibraryExW((bin_folder() + L"wsc.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(wsc, nullptr) << "LoadLibraryExW failed: " << GetLastError();
    using run_function = int(__stdcall*)(const wchar_t*);
    // "_run@4" is the decorated 32-bit __stdcall name, 4 being the bytes of its single pointer
    // argument. The calling convention in run_function must match it, or the stack would be off
    // after the call.
    const auto run = reinterpret_cast<run_function>(reinterpret_cast<void*>(GetProcAddress(wsc, "_run@4")));
    const auto on_unload =
        reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(wsc, "on_orvik_dll_unload")));
    ASSERT_TRUE(run && on_unload);

    EXPECT_EQ(run(L"wsc_relay.exe"), 0);
    EXPECT_NE(GetModuleHandleW(L"log.dll"), nullptr) << "run wrote no entry through log.dll";
    EXPECT_NE(GetModuleHandleW(L"dll_loader.dll"), nullptr);

    // After the announcement the log module is gone for wsc.dll: a run can no longer point it at its file,
    // and that failure ends the run ("Object was already destroyed", -1).
    on_unload();
    EXPECT_EQ(run(L"wsc_relay.exe"), -1);
    EXPECT_EQ(run(L"wsc_relay.exe stray"), -1);

    // run and on_unload point into wsc.dll and must not be called after this. The check that
    // follows also shows that no other reference kept the library loaded.
    ASSERT_TRUE(FreeLibrary(wsc));
    EXPECT_EQ(GetModuleHandleW(L"wsc.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"log.dll"), nullptr) << "log.dll stayed loaded after wsc.dll went";
}

}  // namespace
