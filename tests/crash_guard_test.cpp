// The crash guard in processes that really crash (crash_host.exe): each case reads the dump the crash
// left behind and the crash guard's log.
#include "support/log_file.h"
#include "support/minidump.h"
#include "support/process.h"
#include "support/security_read_back.h"
#include "support/unix_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <regex>
#include <string>

namespace {

using testing::HasSubstr;

// Windows ends a process that dies of an unhandled exception with the exception's code, so this
// value is compared both with exit codes and with the status in a dump.
constexpr DWORD access_violation = 0xC0000005;

class CrashHostTest : public testing::Test {
protected:
    CrashHostTest()
        : folder_(L"crash_host"), dumps_(folder_.path() / L"dumps"), log_(folder_.path() / L"crash.log") {
        // The dump folder has to exist before the host runs: a dump into a missing folder fails,
        // as the NoFolder case of DumperProgramTest shows with exit code 23.
        std::filesystem::create_directories(dumps_);
    }

    std::wstring command_line(const std::wstring& scenario) const {
        return L"crash_host.exe \"" + dumps_.wstring() + L"\" \"" + log_.wstring() + L"\" " + scenario;
    }
    wsc_test::process_result run(const std::wstring& scenario,
                                 const std::map<std::wstring, std::wstring>& environment = {}) const {
        return wsc_test::run_process(wsc_test::bin_folder() + L"crash_host.exe", command_line(scenario),
                                     environment, 60000);
    }
    // With the dumper taken from `dumper_folder` (none there: only the in-process writer).
    wsc_test::process_result run_with_dumper(
        const std::wstring& scenario, const std::filesystem::path& dumper_folder,
        const std::map<std::wstring, std::wstring>& environment = {}) const {
        return wsc_test::run_process(wsc_test::bin_folder() + L"crash_host.exe",
                                     command_line(scenario) + L" \"" + dumper_folder.wstring() + L"\"",
                                     environment, 60000);
    }
    std::vector<std::string> log() const { return wsc_test::log_entries(log_); }
    std::size_t log_count(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& entry : log())
            count += entry.find(text) != std::string::npos;
        return count;
    }
    // The one dump the crash left; fails the test when there is not exactly one.
    wsc_test::minidump the_dump() const {
        const auto files = wsc_test::dump_files(dumps_);
        EXPECT_EQ(files.size(), 1u);
        if (files.empty())
            return {};
        std::string problem;
        const auto dump = wsc_test::read_minidump(files[0], &problem);
        EXPECT_TRUE(dump) << problem;
        return dump.value_or(wsc_test::minidump{});
    }
    static DWORD printed_id(const std::string& output, const char* what) {
        std::smatch match;
        return std::regex_search(output, match, std::regex(std::string(what) + " ([0-9]+)"))
                   ? std::stoul(match[1])
                   : 0;
    }
    static DWORD crashing_thread(const std::string& output) { return printed_id(output, "thread"); }

    // Must stay declared before dumps_ and log_: members are initialised in declaration order, and
    // both paths are built from this folder.
    wsc_test::temp_folder folder_;
    std::filesystem::path dumps_;
    std::filesystem::path log_;
};

struct crash_case {
    const char* name;
    const wchar_t* scenario;
    const char* output;    // what the host prints before its crash
    const char* log_text;  // logged once
    bool on_main_thread;   // the crash is on the thread the host names ("thread N")
    // GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown
    // as raw bytes, pointers included, instead of its name.
    friend void PrintTo(const crash_case& c, std::ostream* os) { *os << c.name; }
};

// The fixture already derives from testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CrashScenarioTest : public CrashHostTest, public testing::WithParamInterface<crash_case> {};

// Each way of crashing ends the process with the access violation and leaves one dump of it, written by the
// crash handler.
TEST_P(CrashScenarioTest, LeavesOneDump) {
    const crash_case& c = GetParam();
    const auto result = run(c.scenario);
    EXPECT_EQ(result.exit_code, access_violation) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.output));
    const auto dump = the_dump();
    // The minidump signature: stored little-endian, these four bytes read "MDMP" at the start of
    // the file.
    EXPECT_EQ(dump.signature, 0x504D444Du);
    EXPECT_TRUE(dump.has_exception);
    EXPECT_EQ(dump.exception_status, access_violation);
    if (c.on_main_thread) {
        EXPECT_EQ(dump.exception_thread_id, crashing_thread(result.output));
    }
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandler");
    // The bit of value 2 is masked out before the comparison, so 0xC1964 and 0xC1966 both pass.
    // The 64-bit mask keeps the upper half of the flags in the comparison.
    EXPECT_EQ(dump.flags & ~std::uint64_t{2}, 0xC1964u);
    // For two threads crashing at once, this count together with the single dump file shows that
    // the second crash was not written as well.
    EXPECT_EQ(log_count("Minidump created successfully"), 1u);
    EXPECT_EQ(log_count(c.log_text), 1u);
}

// The name of a row becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrashScenarioTest,
    testing::Values(crash_case{"AnUnhandledAccessViolation", L"av", "installed 0",
                               "L2 crashguard: Minidump created successfully. Exception code is: c0000005",
                               true},
                    // Either thread may be the one dumped; the other waits and is not dumped again.
                    crash_case{"TwoThreadsCrashingAtOnce", L"two-threads", "installed 0",
                               "Minidump created successfully", false},
                    // The filter stays against a replacement.
                    crash_case{"AfterTheFilterWasReplaced", L"protected-av", "replaced 0",
                               "Minidump created successfully", true},
                    // The module's Crash is a real crash.
                    crash_case{"TheModulesCrash", L"crash", "installed 0",
                               "L3 crashguard: User-initiated crash commencing", true}),
    [](const testing::TestParamInfo<crash_case>& info) { return std::string(info.param.name); });

// Checked inside the crashing process, by its log: the call returned before the crash began (the host logs
// its return), and the crash came the delay after it was announced (times of the log's lines, which
// Wine's process start does not enter).
TEST_F(CrashHostTest, CrashAsyncReturnsAtOnceAndCrashesLater) {
    const auto result = run(L"crash-async");
    EXPECT_EQ(result.exit_code, access_violation) << result.output;
    EXPECT_THAT(result.output, testing::ContainsRegex("returned after \\d+ ms"));
    const auto dump = the_dump();
    EXPECT_EQ(dump.exception_status, access_violation);
    EXPECT_NE(dump.exception_thread_id, crashing_thread(result.output));  // the new thread crashed
    const auto entries = wsc_test::timed_log_entries(log_);
    // Matches the whole text of an entry and yields the first such entry, or end() when there is
    // none.
    const auto find = [&](const std::string& text) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const wsc_test::timed_log_entry& entry) { return entry.text == text; });
    };
    const auto announced = find("L3 crashguard: User-initiated crash in 500 ms");
    const auto returned = find("L1 host: CrashAsync returned");
    const auto commencing = find("L3 crashguard: User-initiated crash commencing");
    // These three must stop the test on failure, because the iterators are ordered and
    // dereferenced below, which end() does not allow.
    ASSERT_NE(announced, entries.end());
    ASSERT_NE(returned, entries.end()) << "CrashAsync did not return before the crash";
    ASSERT_NE(commencing, entries.end());
    // Comparing iterators compares positions in the log, so the order holds even for entries
    // written in the same millisecond.
    EXPECT_LT(announced, commencing);
    EXPECT_LT(returned, commencing) << "CrashAsync returned only after the crash began";
    // The announced delay is 500 ms and 5 ms less is tolerated: entries 497 ms apart pass, 494 ms
    // apart fail. There is no upper limit, so a slow machine does not fail the test.
    EXPECT_GE(commencing->time_ms - announced->time_ms, 495) << "the delay was not kept";
}

TEST_F(CrashHostTest, AnUnhandledFatalIsDumpedOnceThoughSeenTwice) {
    // The vectored handler dumps it as a fatal; the unhandled filter then sees the same context.
    const auto result = run(L"foreign-fatal");
    // 0xE06D7363 is the code under which Microsoft's C++ runtime raises its exceptions; left
    // unhandled, it becomes the exit code too.
    EXPECT_EQ(result.exit_code, 0xE06D7363u) << result.output;
    const auto dump = the_dump();
    EXPECT_EQ(dump.exception_status, 0xE06D7363u);
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandlerCause: VectoredExceptionHandler");
    // The single dump would also be there if the filter had not run at all. This entry proves that
    // it ran, recognised the exception and skipped it.
    EXPECT_EQ(log_count("L2 crashguard: Exception was already dumped, ignoring..."), 1u);
}

// C++ exceptions nobody catches reach the filter as the structured exception of C++ exceptions.
TEST_F(CrashHostTest, AnUncaughtExceptionOnAWorkerThreadIsDumpedOnce) {
    const auto result = run(L"uncaught-worker");
    EXPECT_EQ(result.exit_code, 0xE06D7363u) << result.output;
    std::smatch worker;
    // Has to be an ASSERT, since worker[1] is converted to a number below and would be empty
    // without a match.
    ASSERT_TRUE(std::regex_search(result.output, worker, std::regex("worker ([0-9]+)"))) << result.output;
    const auto dump = the_dump();
    EXPECT_EQ(dump.exception_status, 0xE06D7363u);
    EXPECT_EQ(dump.exception_thread_id, std::stoul(worker[1]));
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandler");
    EXPECT_EQ(log_count("L2 crashguard: Minidump created successfully. Exception code is: e06d7363"), 1u);
}

TEST_F(CrashHostTest, AnExceptionLeavingANoexceptFunctionIsDumpedOnce) {
    const auto result = run(L"noexcept");
    EXPECT_EQ(result.exit_code, 0xE06D7363u) << result.output;
    const auto dump = the_dump();
    EXPECT_EQ(dump.exception_status, 0xE06D7363u);
    // The dump must name the throwing thread and carry the C++ exception's code; a process ending
    // through a plain abort would show a different exit code.
    EXPECT_EQ(dump.exception_thread_id, crashing_thread(result.output));
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandler");
}

// Dumped by the vectored handler when it was thrown; the filter, which sees it raised again as the
// uncaught exception, refuses it as already dumped.
TEST_F(CrashHostTest, AnUncaughtFatalIsDumpedOnceWhenThrown) {
    const auto result = run(L"uncaught-fatal");
    EXPECT_EQ(result.exit_code, 0xE06D7363u) << result.output;
    const auto dump = the_dump();
    EXPECT_EQ(dump.exception_status, 0xE06D7363u);
    EXPECT_EQ(dump.exception_thread_id, crashing_thread(result.output));
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandlerCause: VectoredExceptionHandler");
    EXPECT_EQ(log_count("L2 crashguard: Exception was already dumped, ignoring..."), 1u);
}

// The fourth fatal is refused by the budget when it is thrown: the filter, which sees it uncaught, dumps it
// (its object may lie where the third's was).
TEST_F(CrashHostTest, AnUncaughtFatalOverTheBudgetIsDumpedAsTheCrash) {
    const auto result = run(L"budget-fatal");
    EXPECT_EQ(result.exit_code, 0xE06D7363u) << result.output;
    EXPECT_EQ(log_count("L2 crashguard: CrashHandler dump limit reached."), 1u);
    EXPECT_EQ(log_count("Exception was already dumped"), 0u);
    std::vector<std::wstring> comments;
    for (const auto& file : wsc_test::dump_files(dumps_)) {
        std::string problem;
        const auto dump = wsc_test::read_minidump(file, &problem);
        ASSERT_TRUE(dump) << problem;
        comments.push_back(dump->comment.value_or(L"none"));
    }
    const std::wstring thrown = L"Dumped by CrashHandlerCause: VectoredExceptionHandler";
    EXPECT_THAT(comments, testing::UnorderedElementsAre(thrown, thrown, thrown, L"Dumped by CrashHandler"));
}

struct overflow_case {
    const char* name;
    const wchar_t* scenario;
    bool on_worker;  // the overflowing thread is the one the host prints as "worker N"
    bool dumper;     // Vexdump32.exe beside the host, or no dumper at all
    friend void PrintTo(const overflow_case& c, std::ostream* os) { *os << c.name; }
};

class StackOverflowTest : public CrashHostTest, public testing::WithParamInterface<overflow_case> {};

// An overflowed thread has a few KB of stack left for its handlers: the dump is written by the
// crash-handling thread, and the process ends with the overflow's code.
TEST_P(StackOverflowTest, LeavesOneDumpNamingTheOverflowingThread) {
    const overflow_case& c = GetParam();
    const wsc_test::temp_folder no_dumper(L"crash_host_nodumper");
    const auto result = c.dumper ? run(c.scenario) : run_with_dumper(c.scenario, no_dumper.path());
    EXPECT_EQ(result.exit_code, 0xC00000FDu) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.dumper ? "installed 0" : "installed 1"));
    const DWORD overflowing = printed_id(result.output, c.on_worker ? "worker" : "thread");
    const DWORD handler = printed_id(result.output, "handler");
    ASSERT_NE(overflowing, 0u) << result.output;
    ASSERT_NE(handler, 0u) << result.output;
    const auto dump = the_dump();
    EXPECT_TRUE(dump.has_exception);
    EXPECT_EQ(dump.exception_status, 0xC00000FDu);
    EXPECT_EQ(dump.exception_thread_id, overflowing);
    EXPECT_THAT(dump.thread_ids, testing::Contains(overflowing));
    // The dumper lists every thread of the process, the crash-handling one among them; the in-process
    // writer, which runs on it, leaves it out.
    EXPECT_EQ(testing::Value(dump.thread_ids, testing::Contains(handler)), c.dumper);
    EXPECT_EQ(log_count(c.dumper ? "L2 crashguard: Minidump created successfully. Exception code is: c00000fd"
                                 : "L5 crashguard: Minidump generation failed with error: 7"),
              1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StackOverflowTest,
    testing::Values(overflow_case{"MainThreadThroughTheDumper", L"overflow", false, true},
                    overflow_case{"MainThreadInProcess", L"overflow", false, false},
                    overflow_case{"WorkerThroughTheDumper", L"overflow-worker", true, true},
                    overflow_case{"WorkerInProcess", L"overflow-worker", true, false}),
    [](const testing::TestParamInfo<overflow_case>& info) { return std::string(info.param.name); });

// The dumper suspends every thread but the crashed one and hangs; the worker may be stopped inside a write
// to the log, holding its locks. The dumper is ended after its 3 s, and its timeout line is written only
// once the threads it held go on.
TEST_F(CrashHostTest, AHungDumperIsEndedAndLoggedWhileAWorkerWritesToTheLog) {
    const wsc_test::temp_folder fake(L"crash_host_suspender");
    ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + L"fake_dumper.exe").c_str(),
                          (fake.path() / L"Vexdump32.exe").c_str(), FALSE))
        << GetLastError();
    const ULONGLONG start = GetTickCount64();
    const auto result = run_with_dumper(L"logging-worker", fake.path(), {{L"FAKE_DUMPER", L"suspend"}});
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(result.exit_code, access_violation) << result.output;
    EXPECT_LT(took, 30000u);
    EXPECT_EQ(log_count("L4 crashguard: Process dumper did not end within 3000 ms and was ended"), 1u);
    EXPECT_EQ(log_count("L5 crashguard: Minidump generation failed with error: 11"), 1u);
    const auto dump = the_dump();  // the in-process writer's
    EXPECT_EQ(dump.exception_status, access_violation);
    EXPECT_EQ(dump.exception_thread_id, crashing_thread(result.output));
}

struct fault_case {
    const char* name;
    const wchar_t* scenario;
    friend void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }
};

class CrashTimeFaultTest : public CrashHostTest, public testing::WithParamInterface<fault_case> {};

// A fault in the crash guard's own code after the dump: the process still ends with the crash's code, at
// once, and nothing is dumped again.
TEST_P(CrashTimeFaultTest, TheProcessEndsWithTheCrashsCode) {
    const ULONGLONG start = GetTickCount64();
    const auto result = run(GetParam().scenario);
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(result.exit_code, 0xE0000001u) << result.output;
    EXPECT_LT(took, 20000u);
    const auto dump = the_dump();
    EXPECT_EQ(dump.exception_status, 0xE0000001u);
    EXPECT_EQ(dump.exception_thread_id, crashing_thread(result.output));
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashTimeFaultTest,
                         testing::Values(fault_case{"InTheFilter", L"filter-fault"},
                                         fault_case{"OnTheHandlingThread", L"handler-fault"}),
                         [](const testing::TestParamInfo<fault_case>& info) {
                             return std::string(info.param.name);
                         });

// The crashed thread was inside a write to the log and may hold the log's locks: the crash is dumped and
// the process ends, and the crash guard writes nothing to the log. Read once the process has ended: its
// lines would have been written before.
TEST_F(CrashHostTest, ACrashInsideAWriteToTheLogIsDumpedWithoutLogging) {
    const auto result = run(L"log-fault");
    EXPECT_EQ(result.exit_code, access_violation) << result.output;
    EXPECT_EQ(the_dump().exception_status, access_violation);
    EXPECT_EQ(log_count("L1 crashguard: CrashGuard initialized successfully"), 1u);
    EXPECT_EQ(log_count("Minidump created successfully"), 0u);
}

// Through the handler, with the process's random number at INT_MIN, whose division by -1 would trap in the
// writers (the crash guard would catch that as a fault in the dump). A full-memory dump of a process is
// tens of MB: it is taken of the small host, through the dumper (faster than in process), and only its
// header is read.
TEST_F(CrashHostTest, AFractionOfMinusOneWritesFullMemoryEvenForTheLowestRandomNumber) {
    const auto result = run(L"full-fatal");
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("fatal caught 1"));
    EXPECT_EQ(log_count("L2 crashguard: Minidump created successfully. Exception code is: e06d7363"), 1u);
    const auto files = wsc_test::dump_files(dumps_);
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    std::uint32_t header[8] = {};
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), sizeof(header))) << "no dump header";
    EXPECT_EQ(header[0], 0x504D444Du);                                  // "MDMP"
    EXPECT_EQ(header[6] | (std::uint64_t{header[7]} << 32), 0xC1966u);  // full memory, handle data
}

TEST_F(CrashHostTest, TheFilterAsksNoTokenInTheCrash) {
    // Whether the process runs under a service account was found before the crash.
    const auto result = run(L"token-watch");
    EXPECT_EQ(result.exit_code, access_violation) << result.output;
    // Proves that the watch was really set. Without this line, the missing "token opened" message
    // below would prove nothing.
    EXPECT_THAT(result.output, HasSubstr("watching slot 1"));
    EXPECT_THAT(result.output, testing::Not(HasSubstr("token opened in the crash")));
    EXPECT_EQ(the_dump().exception_status, access_violation);
}

TEST_F(CrashHostTest, HandlersAreGoneWithTheCrashGuardsStateEvenIfTheModuleIsKept) {
    // The host keeps the module past the library's static objects and throws a fatal after them.
    const auto result = run(L"late-fatal");
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("late fatal caught 1"));
    // In the uncaught-fatal case a fatal is dumped as soon as it is thrown. An empty folder here,
    // though the fatal was thrown and caught, shows that the handler no longer acts.
    EXPECT_TRUE(wsc_test::dump_files(dumps_).empty());
}

// The service control manager starts this process, so run() cannot supply its exit code. The test
// gets its own process handle instead, and an event holds the crash back until that handle is
// open.
TEST_F(CrashHostTest, ACrashInAServiceProcessEndsItWithTheExceptionCode) {
    const wchar_t* const name = L"crash_host_service";
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr) << GetLastError();
    // An earlier run that stopped at an ASSERT can leave the service behind, and CreateServiceW
    // would then fail. Deletion takes effect only when the last handle is closed, hence the
    // immediate CloseServiceHandle.
    if (SC_HANDLE old = OpenServiceW(manager, name, DELETE)) {
        DeleteService(old);
        CloseServiceHandle(old);
    }
    // Same arguments as command_line(), but with the full quoted path of the program, because the
    // service entry has no separate field for the image.
    const std::wstring image = L"\"" + wsc_test::bin_folder() + L"crash_host.exe\" \"" + dumps_.wstring() +
                               L"\" \"" + log_.wstring() + L"\" service";
    SC_HANDLE service = CreateServiceW(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, image.c_str(), nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    // The service crashes once this test has opened it (the host waits for the event).
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, L"Global\\crash_host_service_opened");
    // The event has to exist before the service starts, so that the host finds it. The Global
    // prefix makes it visible across sessions, as services run in session 0.
    ASSERT_NE(opened, nullptr) << GetLastError();
    EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    HANDLE process = nullptr;
    // The process id is 0 until the service process exists. Sleeping 20 ms up to 1500 times waits
    // about 30 seconds at most.
    for (int i = 0; i < 1500 && !process; ++i) {
        if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                 sizeof status, &needed) &&
            status.dwProcessId)
            process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, status.dwProcessId);
        else
            Sleep(20);
    }
    // Set before the handle is checked, so the host is released even when the process could not be
    // opened.
    SetEvent(opened);
    CloseHandle(opened);
    ASSERT_NE(process, nullptr) << "the service process could not be opened";
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    // The open handle keeps the exit code readable after the process has gone. Had the wait timed
    // out, STILL_ACTIVE would come back and fail the comparison below.
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    EXPECT_EQ(code, access_violation);
    EXPECT_EQ(the_dump().exception_status, access_violation);
}

// The id of the test process and the dump path are known only at run time, so the rows carry the
// placeholders PID and FILE, which the test replaces.
struct dumper_case {
    const char* name;
    std::wstring arguments;  // after the program; PID stands for this process's id
    DWORD exit_code;
};

class DumperProgramTest : public CrashHostTest, public testing::WithParamInterface<dumper_case> {};

// Vexdump32.exe started by hand: a clear exit code for each failure, a dump for a good request.
TEST_P(DumperProgramTest, ExitCodes) {
    std::wstring arguments = GetParam().arguments;
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    // The search is case-sensitive, so the option --pid stays as it is: " --pid PID" becomes "
    // --pid 1234". The loop ends because the digits put in cannot form a new PID.
    for (std::size_t at; (at = arguments.find(L"PID")) != std::wstring::npos;)
        arguments.replace(at, 3, pid);
    const std::wstring file = (dumps_ / L"by_hand.mdmp").wstring();
    for (std::size_t at; (at = arguments.find(L"FILE")) != std::wstring::npos;)
        arguments.replace(at, 4, file);
    const auto result =
        wsc_test::run_process(wsc_test::bin_folder() + L"Vexdump32.exe", L"Vexdump32.exe" + arguments);
    EXPECT_EQ(result.exit_code, GetParam().exit_code) << result.output;
    // The file must exist exactly when the code is 0, so a failing request may not leave a partial
    // dump at this path.
    EXPECT_EQ(std::filesystem::exists(file), GetParam().exit_code == 0);
}

// Shared by the rows that give complete options and dump to FILE. NoFolder spells out its own,
// because its path must lead into a folder that does not exist.
const std::wstring options_after_pid =
    L" --thread_id 1 --dump_level 0 --handle_data 0 --dump_file \"FILE\" --comment \"x\"";

// Incomplete or malformed options give 20, a process id that does not exist 21, an unreadable
// exception pointer 22 and a file that cannot be created 23. An exception pointer of 0 is
// accepted, as the Written row shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumperProgramTest,
    testing::Values(dumper_case{"NoArguments", L"", 20}, dumper_case{"Garbage", L" --pid \"", 20},
                    dumper_case{"MissingOption", L" --pid PID --exception_ptr 0", 20},
                    dumper_case{"NoSuchProcess", L" --pid 4000000 --exception_ptr 0" + options_after_pid, 21},
                    dumper_case{"UnreadablePointers",
                                L" --pid PID --exception_ptr 00000010" + options_after_pid, 22},
                    dumper_case{"NoFolder",
                                L" --pid PID --exception_ptr 0 --thread_id 1 --dump_level 0 --handle_data 0"
                                L" --dump_file \"C:\\no\\such\\folder\\x.mdmp\" --comment \"\"",
                                23},
                    dumper_case{"Written", L" --pid PID --exception_ptr 0" + options_after_pid, 0}),
    [](const testing::TestParamInfo<dumper_case>& info) { return std::string(info.param.name); });

// The dumper makes its file only inside a folder it checked and holds, never through a link put in the
// folder's place, and with access for SYSTEM, the Administrators and the dumped process's user alone.
TEST_F(CrashHostTest, TheDumpersFileIsPrivateAndNeverMadeThroughALinkedFolder) {
    const auto dump_to = [](const std::filesystem::path& file) {
        return wsc_test::run_process(wsc_test::bin_folder() + L"Vexdump32.exe",
                                     L"Vexdump32.exe --pid " + std::to_wstring(GetCurrentProcessId()) +
                                         L" --exception_ptr 0 --thread_id 1 --dump_level 0 --handle_data 0"
                                         L" --dump_file \"" +
                                         file.wstring() + L"\" --comment \"\"");
    };
    const auto written = dump_to(dumps_ / L"private.mdmp");
    ASSERT_EQ(written.exit_code, 0u) << written.output;
    EXPECT_EQ(wsc_test::others_file_access(dumps_ / L"private.mdmp"), std::vector<std::wstring>{})
        << wsc_test::dacl_read_back(dumps_ / L"private.mdmp");

    const std::filesystem::path target = folder_.path() / L"target";
    std::filesystem::create_directories(target);
    const std::filesystem::path linked = dumps_ / L"linked";
    std::string problem;
    ASSERT_TRUE(wsc_test::make_unix_symlink(linked.wstring(), target.wstring(), &problem)) << problem;
    const auto refused = dump_to(linked / L"through.mdmp");
    wsc_test::remove_unix_symlink(linked.wstring());
    EXPECT_EQ(refused.exit_code, 23u) << refused.output;
    EXPECT_TRUE(std::filesystem::is_empty(target));
}

struct signal_case {
    const char* name;
    const wchar_t* value;
};

class CrashHostExitHookTest : public CrashHostTest, public testing::WithParamInterface<signal_case> {};

// Exit code 0 means that the host ended by itself; with a usable event handle it would be held, as
// AnInheritedEventIsSignalledAndTheProcessHeld shows.
TEST_P(CrashHostExitHookTest, AnythingButAnEventHandleIsIgnored) {
    const auto result = run(L"exit", {{L"KSN_CRASH_SIGNAL_EVENT", GetParam().value}});
    EXPECT_EQ(result.exit_code, 0u) << result.output;
}

// The accepted form is "0x" and eight hexadecimal digits, ten characters in all. The first two
// rows miss the length by one, the third has the length but not the digits, and the last two are
// well formed but name no event.
INSTANTIATE_TEST_SUITE_P(Cases, CrashHostExitHookTest,
                         testing::Values(signal_case{"NineCharacters", L"0x1234567"},
                                         signal_case{"ElevenCharacters", L"0x123456789"},
                                         signal_case{"NotHexadecimal", L"0xZZZZZZZZ"},
                                         signal_case{"Zero", L"0x00000000"},
                                         signal_case{"NoSuchHandle", L"0x7FFFFFF0"}),
                         [](const testing::TestParamInfo<signal_case>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CrashHostTest, AnInheritedEventIsSignalledAndTheProcessHeld) {
    // An inherited handle has the same value in the child, so its number can be passed as text.
    // That takes both this inheritable attribute and the TRUE for handle inheritance in
    // CreateProcessW.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    wchar_t value[16];
    // Pads to eight digits: handle 0x1A4 becomes "0x000001A4", the ten characters checked below.
    swprintf(value, 16, L"0x%08lX", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(event)));
    ASSERT_EQ(wcslen(value), 10u);
    // The child gets a copy of this process's environment, so the variable is set here and removed
    // right after the start, before later tests start hosts of their own.
    SetEnvironmentVariableW(L"KSN_CRASH_SIGNAL_EVENT", value);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, so it needs a modifiable buffer.
    std::wstring line = command_line(L"exit");
    const std::wstring application = wsc_test::bin_folder() + L"crash_host.exe";
    ASSERT_TRUE(CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process));
    SetEnvironmentVariableW(L"KSN_CRASH_SIGNAL_EVENT", nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 1000), static_cast<DWORD>(WAIT_TIMEOUT));  // held
    // The exit scenario ends with 0 when it is not held, so finding 77 afterwards confirms that
    // this call ended the process.
    TerminateProcess(process.hProcess, 77);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 77u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(event);
}

}  // namespace
