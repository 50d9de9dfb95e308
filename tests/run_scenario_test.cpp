// `run` end to end: through the relay and through hosts of the library, exit codes read in full.
#include "support/log_file.h"
#include "support/process.h"
#include "support/suite_standins.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <locale>
#include <thread>

namespace {

using wsc_test::bin_folder;
using wsc_test::run_process;

std::wstring relay() {
    return bin_folder() + L"wsc_relay.exe";
}

DWORD run_relay(const std::wstring& options) {
    const std::wstring command_line = L"\"" + relay() + L"\"" + (options.empty() ? L"" : L" " + options);
    return run_process(relay(), command_line).exit_code;
}

struct relay_case {
    const char* name;
    std::wstring options;
    DWORD exit_code;
    friend void PrintTo(const relay_case& c, std::ostream* os) { *os << c.name; }
};

class RelayExitCodeTest : public ::testing::TestWithParam<relay_case> {};

TEST_P(RelayExitCodeTest, ExitsWithTheResultOfRun) {
    EXPECT_EQ(run_relay(GetParam().options), GetParam().exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayExitCodeTest,
    ::testing::Values(relay_case{"ProgramAlone", L"", 0},
                      relay_case{"OptionsNamingNoMode", L"/update /x:y", 0},
                      // An argument without a mode, in a process whose command line is not " /disable".
                      relay_case{"ArgumentWithoutMode", L"stray", 87},
                      // A mode's handler refusing the request: the antispyware has no user interface.
                      relay_case{"AntispywareLaunchRefused", L"/AS /launch", 4294967295u},
                      // The service mode from a relay that is not the installed one (and a parent the
                      // driver does not vouch for: this test).
                      relay_case{"ServiceModeFromUntrustedParent", L"/SVC /update", 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line with text outside ASCII reaches the log whole, as UTF-8, in the entry of the error that
// ends the run.
TEST(RelayTest, NonAsciiArgumentIsLoggedAsUtf8) {
    const std::filesystem::path log = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";
    const std::size_t earlier = wsc_test::log_entries(log).size();
    EXPECT_EQ(run_relay(L"stra\u00dfe_\u65e5\u672c"), 87u);
    const auto entries = wsc_test::log_entries(log);
    ASSERT_GT(entries.size(), earlier) << "nothing logged at " << log.string();
    const std::string utf8 =
        "stra\xC3\x9F"
        "e_\xE6\x97\xA5\xE6\x9C\xAC";
    // Only what was written since this run began (other runs of the prefix write to the same log).
    const std::string expected = "L5 wsc: run [ksn::exceptions::fatal, code 87: run: \"" +
                                 std::filesystem::path(relay()).string() + "\" " + utf8 + "]";
    EXPECT_NE(std::find(entries.begin() + static_cast<std::ptrdiff_t>(earlier), entries.end(), expected),
              entries.end())
        << "no entry " << expected << "; last: " << entries.back();
}

// The service mode registers the running image with Security Center: a relay other than the program
// folder's (this one lies in the build folder) is refused with 5 before anything is reported, and the log
// names both paths.
TEST(RelayTest, ServiceModeOnlyFromTheInstalledRelay) {
    const std::filesystem::path log = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";
    const std::size_t earlier = wsc_test::log_entries(log).size();
    EXPECT_EQ(run_relay(L"/svc /register /av_as"), 5u);
    const auto entries = wsc_test::log_entries(log);
    const std::string expected = "L4 wsc: run [ksn::exceptions::error, code 5: not the installed relay: '" +
                                 std::filesystem::path(relay()).string() +
                                 "' (installed: 'C:\\Program Files\\Orvik Software\\Orvik\\wsc_relay.exe')]";
    EXPECT_NE(std::find(entries.begin() + static_cast<std::ptrdiff_t>(std::min(earlier, entries.size())),
                        entries.end(), expected),
              entries.end())
        << "no entry " << expected << "; last: " << (entries.empty() ? "none" : entries.back());
}

// Another process that opened the log (as any account that may read it can) and holds the writers' lock
// (one byte at 2^62 of the file) for the whole run: the run is not held up for longer than the bounded
// wait, ends with its usual exit code, and its entries are in the log.
TEST(RelayTest, ALogLockHeldByAnotherProcessDelaysTheRunOnlyBriefly) {
    const std::filesystem::path log = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";
    ASSERT_EQ(run_relay(L""), 0u);  // the log is there
    const HANDLE reader =
        CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    const struct closer {
        HANDLE file;
        ~closer() { CloseHandle(file); }
    } close{reader};
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    ASSERT_TRUE(LockFileEx(reader, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        << GetLastError();
    const std::wstring mark = L"/x:held" + std::to_wstring(GetCurrentProcessId());
    for (const auto& [arguments, exit_code] :
         {std::pair<std::wstring, DWORD>{L"/update " + mark, 0u}, {L"stray" + mark, 87u}}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run_relay(arguments), exit_code);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_LT(elapsed, std::chrono::seconds(8))
            << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
        const std::string started = "L1 wsc: wsc started: '\"" + std::filesystem::path(relay()).string() +
                                    "\" " + std::filesystem::path(arguments).string() + "'";
        EXPECT_TRUE(wsc_test::log_contains(wsc_test::log_entries(log), started)) << started;
    }
    UnlockFileEx(reader, 0, 1, 0, &at);
}

TEST(RelayTest, MissingLibraryIsReportedWithTheSystemError) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path folder = std::filesystem::path(temp) / L"wsc_relay_alone";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / L"wsc_relay.exe";
    std::filesystem::copy_file(relay(), copy, std::filesystem::copy_options::overwrite_existing);
    // With the runtime DLLs it links, so that the library is the one thing missing.
    for (const wchar_t* runtime : {L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll", L"libwinpthread-1.dll"}) {
        std::filesystem::copy_file(bin_folder() + runtime, folder / runtime,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const auto result = run_process(copy.wstring(), L"wsc_relay.exe /svc");
    EXPECT_EQ(result.exit_code, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(result.output.find("cannot load"), std::string::npos) << result.output;
    std::filesystem::remove_all(folder);
}

// The relay's own requests: the nested run happens only when the process command line is exactly
// " /disable" (or " /enable"), whatever text the host hands to run.
TEST(RunTest, RelayRequestRunsNestedAntivirusRequest) {
    const std::wstring host = bin_folder() + L"run_host.exe";
    const std::map<std::wstring, std::wstring> text{{L"WSC_RUN_TEXT", L"wsc_relay.exe argument"}};
    EXPECT_EQ(run_process(host, L"run_host.exe", text).exit_code, 87u);
    EXPECT_EQ(run_process(host, L" /disable ", text).exit_code, 87u);
    EXPECT_EQ(run_process(host, L" /Disable", text).exit_code, 87u);
    // The nested run reaches the antivirus handler: this prefix's Windows 7 refuses the disable request
    // (50), and the enable request starts the installed engine's shield.
    EXPECT_EQ(run_process(host, L" /disable", text).exit_code, 50u);
    const std::size_t earlier = wsc_test::standin_journal().size();
    const auto enabled = run_process(host, L" /enable", text);
    EXPECT_EQ(enabled.exit_code, 0u) << enabled.output;
    // A run that did nothing also answers 0: the engine's journal shows this process starting the shield
    // (other tests of the prefix may write there meanwhile).
    std::string engine_calls;
    const auto journal = wsc_test::standin_journal();
    for (std::size_t i = earlier; i < journal.size(); ++i) {
        if (journal[i].pid == enabled.process_id && journal[i].call.rfind("brela4h.", 0) == 0)
            engine_calls += journal[i].call.substr(0, journal[i].call.find('(')) + " ";
    }
    EXPECT_NE(engine_calls.find("brela4h.BrelaStart brela4h.BrelaGetProviderInfoList "), std::string::npos)
        << engine_calls;
}

using run_function = int(__stdcall*)(const wchar_t*);

class RunInProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryW((bin_folder() + L"wsc.dll").c_str());
        ASSERT_NE(module_, nullptr) << GetLastError();
        run_ = reinterpret_cast<run_function>(reinterpret_cast<void*>(GetProcAddress(module_, "_run@4")));
        ASSERT_NE(run_, nullptr);
    }
    HMODULE module_ = nullptr;
    run_function run_ = nullptr;
};

TEST_F(RunInProcessTest, NullTextGives87) {
    EXPECT_EQ(run_(nullptr), 87);
}

TEST_F(RunInProcessTest, KeepsTheCallersSingleThreadedApartment) {
    std::thread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(run_(L"x /nomode"), 0);
        // Still a single-threaded apartment, and run took no reference of its own.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "apartment left initialised";
        CoUninitialize();
    }).join();
}

// A wide character type that folds U+017F LATIN SMALL LETTER LONG S to 's', as Unicode case folding
// does, and every other unit as the classic locale's facet.
class long_s_folding : public std::ctype<wchar_t> {
protected:
    wchar_t do_tolower(wchar_t c) const override {
        return c == L'\u017f' ? L's' : std::ctype<wchar_t>::do_tolower(c);
    }
    const wchar_t* do_tolower(wchar_t* begin, const wchar_t* end) const override {
        for (wchar_t* c = begin; c != end; ++c)
            *c = do_tolower(*c);
        return end;
    }
};

// The library compares option keys under the process-wide locale its host sets (one C++ runtime serves
// the host and the library): under the classic locale "/\u017fvc" names no mode and the run does nothing;
// under a locale that folds the long s it is the service mode, which this process may not use (5).
TEST_F(RunInProcessTest, OptionKeysFollowTheHostsProcessWideLocale) {
    const wchar_t* const text = L"x /\u017fvc /update";
    EXPECT_EQ(run_(text), 0);
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new long_s_folding));
    const int folded = run_(text);
    std::locale::global(previous);
    EXPECT_EQ(folded, 5);
}

TEST_F(RunInProcessTest, BalancesItsOwnInitialisation) {
    std::thread([&] {
        EXPECT_EQ(run_(L"x"), 0);
        EXPECT_EQ(run_(L"x stray"), 87);  // also balanced when the run raises
        // Nothing left behind: the thread can still choose a single-threaded apartment.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    }).join();
}

}  // namespace
