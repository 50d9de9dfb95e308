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

#include <regex>
#include <string>

namespace {

using testing::HasSubstr;

constexpr DWORD access_violation = 0xC0000005;

class CrashHostTest : public testing::Test {
protected:
    CrashHostTest()
        : folder_(L"crash_host"), dumps_(folder_.path() / L"dumps"), log_(folder_.path() / L"crash.log") {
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
    static DWORD crashing_thread(const std::string& output) {
        std::smatch match;
        return std::regex_search(output, match, std::regex("thread ([0-9]+)")) ? std::stoul(match[1]) : 0;
    }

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
    friend void PrintTo(const crash_case& c, std::ostream* os) { *os << c.name; }
};

class CrashScenarioTest : public CrashHostTest, public testing::WithParamInterface<crash_case> {};

// Each way of crashing ends the process with the access violation and leaves one dump of it, written by the
// crash handler.
TEST_P(CrashScenarioTest, LeavesOneDump) {
    const crash_case& c = GetParam();
    const auto result = run(c.scenario);
    EXPECT_EQ(result.exit_code, access_violation) << result.output;
    EXPECT_THAT(result.output, HasSubstr(c.output));
    const auto dump = the_dump();
    EXPECT_EQ(dump.signature, 0x504D444Du);
    EXPECT_TRUE(dump.has_exception);
    EXPECT_EQ(dump.exception_status, access_violation);
    if (c.on_main_thread) {
        EXPECT_EQ(dump.exception_thread_id, crashing_thread(result.output));
    }
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandler");
    EXPECT_EQ(dump.flags & ~std::uint64_t{2}, 0xC1964u);
    EXPECT_EQ(log_count("Minidump created successfully"), 1u);
    EXPECT_EQ(log_count(c.log_text), 1u);
}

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
    const auto find = [&](const std::string& text) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const wsc_test::timed_log_entry& entry) { return entry.text == text; });
    };
    const auto announced = find("L3 crashguard: User-initiated crash in 500 ms");
    const auto returned = find("L1 host: CrashAsync returned");
    const auto commencing = find("L3 crashguard: User-initiated crash commencing");
    ASSERT_NE(announced, entries.end());
    ASSERT_NE(returned, entries.end()) << "CrashAsync did not return before the crash";
    ASSERT_NE(commencing, entries.end());
    EXPECT_LT(announced, commencing);
    EXPECT_LT(returned, commencing) << "CrashAsync returned only after the crash began";
    EXPECT_GE(commencing->time_ms - announced->time_ms, 495) << "the delay was not kept";
}

TEST_F(CrashHostTest, AnUnhandledFatalIsDumpedOnceThoughSeenTwice) {
    // The vectored handler dumps it as a fatal; the unhandled filter then sees the same context.
    const auto result = run(L"foreign-fatal");
    EXPECT_EQ(result.exit_code, 0xE06D7363u) << result.output;
    const auto dump = the_dump();
    EXPECT_EQ(dump.exception_status, 0xE06D7363u);
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandlerCause: VectoredExceptionHandler");
    EXPECT_EQ(log_count("L2 crashguard: Exception was already dumped, ignoring..."), 1u);
}

// C++ exceptions nobody catches reach the filter as the structured exception of C++ exceptions.
TEST_F(CrashHostTest, AnUncaughtExceptionOnAWorkerThreadIsDumpedOnce) {
    const auto result = run(L"uncaught-worker");
    EXPECT_EQ(result.exit_code, 0xE06D7363u) << result.output;
    std::smatch worker;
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
    EXPECT_EQ(dump.exception_thread_id, crashing_thread(result.output));
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandler");
}

TEST_F(CrashHostTest, AnUncaughtFatalIsDumpedWhenThrownAndAsTheCrash) {
    const auto result = run(L"uncaught-fatal");
    EXPECT_EQ(result.exit_code, 0xE06D7363u) << result.output;
    std::vector<std::wstring> comments;
    for (const auto& file : wsc_test::dump_files(dumps_)) {
        std::string problem;
        const auto dump = wsc_test::read_minidump(file, &problem);
        ASSERT_TRUE(dump) << problem;
        EXPECT_EQ(dump->exception_status, 0xE06D7363u);
        EXPECT_EQ(dump->exception_thread_id, crashing_thread(result.output));
        comments.push_back(dump->comment.value_or(L"none"));
    }
    // The vectored handler's, counted, when it was thrown; the filter's, as the unhandled crash.
    EXPECT_THAT(comments,
                testing::UnorderedElementsAre(L"Dumped by CrashHandlerCause: VectoredExceptionHandler",
                                              L"Dumped by CrashHandler"));
    EXPECT_EQ(log_count("Exception was already dumped"), 0u);
}

TEST_F(CrashHostTest, TheFilterAsksNoTokenInTheCrash) {
    // Whether the process runs under a service account was found before the crash.
    const auto result = run(L"token-watch");
    EXPECT_EQ(result.exit_code, access_violation) << result.output;
    EXPECT_THAT(result.output, HasSubstr("watching slot 1"));
    EXPECT_THAT(result.output, testing::Not(HasSubstr("token opened in the crash")));
    EXPECT_EQ(the_dump().exception_status, access_violation);
}

TEST_F(CrashHostTest, HandlersAreGoneWithTheCrashGuardsStateEvenIfTheModuleIsKept) {
    // The host keeps the module past the library's static objects and throws a fatal after them.
    const auto result = run(L"late-fatal");
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("late fatal caught 1"));
    EXPECT_TRUE(wsc_test::dump_files(dumps_).empty());
}

TEST_F(CrashHostTest, ACrashInAServiceProcessEndsItWithTheExceptionCode) {
    const wchar_t* const name = L"crash_host_service";
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr) << GetLastError();
    if (SC_HANDLE old = OpenServiceW(manager, name, DELETE)) {
        DeleteService(old);
        CloseServiceHandle(old);
    }
    const std::wstring image = L"\"" + wsc_test::bin_folder() + L"crash_host.exe\" \"" + dumps_.wstring() +
                               L"\" \"" + log_.wstring() + L"\" service";
    SC_HANDLE service = CreateServiceW(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, image.c_str(), nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    // The service crashes once this test has opened it (the host waits for the event).
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, L"Global\\crash_host_service_opened");
    ASSERT_NE(opened, nullptr) << GetLastError();
    EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    HANDLE process = nullptr;
    for (int i = 0; i < 1500 && !process; ++i) {
        if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                 sizeof status, &needed) &&
            status.dwProcessId)
            process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, status.dwProcessId);
        else
            Sleep(20);
    }
    SetEvent(opened);
    CloseHandle(opened);
    ASSERT_NE(process, nullptr) << "the service process could not be opened";
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    EXPECT_EQ(code, access_violation);
    EXPECT_EQ(the_dump().exception_status, access_violation);
}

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
    for (std::size_t at; (at = arguments.find(L"PID")) != std::wstring::npos;)
        arguments.replace(at, 3, pid);
    const std::wstring file = (dumps_ / L"by_hand.mdmp").wstring();
    for (std::size_t at; (at = arguments.find(L"FILE")) != std::wstring::npos;)
        arguments.replace(at, 4, file);
    const auto result =
        wsc_test::run_process(wsc_test::bin_folder() + L"Vexdump32.exe", L"Vexdump32.exe" + arguments);
    EXPECT_EQ(result.exit_code, GetParam().exit_code) << result.output;
    EXPECT_EQ(std::filesystem::exists(file), GetParam().exit_code == 0);
}

const std::wstring options_after_pid =
    L" --thread_id 1 --dump_level 0 --handle_data 0 --dump_file \"FILE\" --comment \"x\"";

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

TEST_P(CrashHostExitHookTest, AnythingButAnEventHandleIsIgnored) {
    const auto result = run(L"exit", {{L"KSN_CRASH_SIGNAL_EVENT", GetParam().value}});
    EXPECT_EQ(result.exit_code, 0u) << result.output;
}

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
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    wchar_t value[16];
    swprintf(value, 16, L"0x%08lX", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(event)));
    ASSERT_EQ(wcslen(value), 10u);
    SetEnvironmentVariableW(L"KSN_CRASH_SIGNAL_EVENT", value);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = command_line(L"exit");
    const std::wstring application = wsc_test::bin_folder() + L"crash_host.exe";
    ASSERT_TRUE(CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process));
    SetEnvironmentVariableW(L"KSN_CRASH_SIGNAL_EVENT", nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 1000), static_cast<DWORD>(WAIT_TIMEOUT));  // held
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
