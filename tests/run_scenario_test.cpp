// `run` end to end: through the relay and through hosts of the library, exit codes read in full.
#include "support/log_file.h"
#include "support/log_lock.h"
#include "support/process.h"
#include "support/suite_standins.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <locale>
#include <thread>

namespace {

using wsc_test::bin_folder;
using wsc_test::run_process;

// The entries that contain `text`.
std::vector<std::string> entries_with(const std::vector<std::string>& entries, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : entries) {
        if (entry.find(text) != std::string::npos)
            found.push_back(entry);
    }
    return found;
}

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

const std::filesystem::path shared_log = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";

// A text no other run of the prefix writes (other tests' runs write to the same log at the same time, and
// process ids come again), to find a run's own entries by.
std::wstring run_marker() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return L"run" + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(now.dwLowDateTime);
}

// The entries of the shared log and of its copy: a rotation by another run may have moved them there.
std::vector<std::string> shared_log_entries() {
    auto entries = wsc_test::log_entries(shared_log.wstring() + L".1");
    const auto current = wsc_test::log_entries(shared_log);
    entries.insert(entries.end(), current.begin(), current.end());
    return entries;
}

// A command line with text outside ASCII reaches the log whole, as UTF-8, in the entry of the error that
// ends the run.
TEST(RelayTest, NonAsciiArgumentIsLoggedAsUtf8) {
    const std::wstring marker = run_marker();
    EXPECT_EQ(run_relay(L"stra\u00dfe_\u65e5\u672c_" + marker), 87u);
    const std::string utf8 =
        "stra\xC3\x9F"
        "e_\xE6\x97\xA5\xE6\x9C\xAC_";
    const std::string expected = "L5 wsc: run [ksn::exceptions::fatal, code 87: run: \"" +
                                 std::filesystem::path(relay()).string() + "\" " + utf8 +
                                 std::filesystem::path(marker).string() + "]";
    const auto entries = shared_log_entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), expected), entries.end())
        << "no entry " << expected << "; this run's entries: "
        << testing::PrintToString(entries_with(entries, std::filesystem::path(marker).string()));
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

// The entries of the shared log and of its copy with their times and processes, in the order written.
std::vector<wsc_test::timed_log_entry> shared_log_timed_entries() {
    auto entries = wsc_test::timed_log_entries(shared_log.wstring() + L".1");
    const auto current = wsc_test::timed_log_entries(shared_log);
    entries.insert(entries.end(), current.begin(), current.end());
    return entries;
}

std::string started_entry(const std::wstring& arguments) {
    return "L1 wsc: wsc started: '\"" + std::filesystem::path(relay()).string() + "\" " +
           std::filesystem::path(arguments).string() + "'";
}

// Another process that opened the log (as any account that may read it can) and holds the writers' lock
// (one byte at 2^62 of the file) for the whole run: the run's first entry to reach the file waits for it,
// for the bounded second and not much longer, the run ends with its usual exit code, and its entries are
// in the log. Entries made before the file is set wait in memory and go to the file first, when it is set;
// "wsc started" is made just after, so the wait shows between the last of them and it.
TEST(RelayTest, ALogLockHeldByAnotherProcessDelaysTheRunOnlyBriefly) {
    ASSERT_EQ(run_relay(L""), 0u);  // the log is there
    const wsc_test::log_lock_holder holder(shared_log);
    ASSERT_TRUE(holder.held()) << holder.failure();
    const std::wstring marker = run_marker();
    for (const auto& [arguments, exit_code] :
         {std::pair<std::wstring, DWORD>{L"/update /x:" + marker, 0u}, {L"stray" + marker, 87u}}) {
        const long long run_began = wsc_test::local_time_ms();
        const auto start = std::chrono::steady_clock::now();
        const auto result = run_process(relay(), L"\"" + relay() + L"\" " + arguments);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.exit_code, exit_code);
        EXPECT_LT(elapsed, std::chrono::seconds(8))
            << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";

        const auto entries = shared_log_timed_entries();
        const std::string started = started_entry(arguments);
        const auto found =
            std::find_if(entries.begin(), entries.end(),
                         [&](const wsc_test::timed_log_entry& entry) { return entry.text == started; });
        ASSERT_NE(found, entries.end()) << "no entry " << started;
        ASSERT_EQ(found->process_id, result.process_id) << started;
        const auto before = std::find_if(
            std::make_reverse_iterator(found), entries.rend(),
            [&](const wsc_test::timed_log_entry& entry) { return entry.process_id == result.process_id; });
        ASSERT_NE(before, entries.rend()) << "no entry of the run before " << started;
        ASSERT_GE(before->time_ms, run_began - 1)
            << "no entry of the run before " << started << "; an older one: " << before->text;
        const long long waited = found->time_ms - before->time_ms;
        EXPECT_GE(waited, 950) << "the run's first entry did not wait for the lock: " << before->text;
        EXPECT_LT(waited, 3000) << before->text;
    }
}

// Another process writes an entry slowly, under the writers' lock, while a run begins: the run's entries
// wait for it, so none lands inside that entry, and they come whole after it. The entry takes 0.7 s from
// before the run starts, less than the bounded wait, which begins only once the run does.
TEST(RelayTest, ARunBesideAnotherWriterOfTheLogCutsNoEntry) {
    ASSERT_EQ(run_relay(L""), 0u);  // the log is there
    const std::wstring arguments = L"/update /x:" + run_marker();
    wsc_test::piecewise_log_writer other(shared_log, {700, 0, 1});
    ASSERT_TRUE(other.wait_until_inside_an_entry()) << other.failure();
    const auto result = run_process(relay(), L"\"" + relay() + L"\" " + arguments);
    EXPECT_EQ(other.stop(), 1) << other.failure();
    EXPECT_EQ(result.exit_code, 0u);
    const auto found = other.entries_in({shared_log.wstring() + L".1", shared_log});
    EXPECT_EQ(found.torn, std::vector<std::string>{});
    EXPECT_EQ(found.whole, 1);
    const std::string started = started_entry(arguments);
    const auto entries = shared_log_entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), started), entries.end()) << "no entry " << started;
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
