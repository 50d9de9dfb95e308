#include "sysutil/services.h"

#include "framework/exceptions.h"
#include "support/process.h"
#include "sysutil/registry.h"
#include "ksn/sysutil/scoped_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <sstream>
#include <string>

namespace ksn::sysutil {
namespace {

using clock_type = std::chrono::steady_clock;

long long elapsed_ms(clock_type::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count();
}

// A program started for the length of a case, ended if it is still running when the case ends.
class child_process {
public:
    child_process(const std::wstring& application, std::wstring command_line) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started = {};
        EXPECT_TRUE(CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                   CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started))
            << GetLastError();
        process_.reset(started.hProcess);
        CloseHandle(started.hThread);
    }
    ~child_process() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.get(), 1);
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Its exit code, or STILL_ACTIVE when it has not ended within `timeout_ms`.
    DWORD wait(DWORD timeout_ms) {
        DWORD code = STILL_ACTIVE;
        if (process_ && WaitForSingleObject(process_.get(), timeout_ms) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    unique_handle process_;
};

// Each case installs test_service.exe under its own name with the delays it needs, and removes it again.
class ServicesTest : public testing::Test {
protected:
    // Stops the service and deletes it. One that takes no stop control (a hung one) is ended: a service
    // whose process lives on stays marked for deletion, and its name cannot be installed again.
    void TearDown() override {
        if (!service_)
            return;
        SERVICE_STATUS status = {};
        if (!ControlService(service_.get(), SERVICE_CONTROL_STOP, &status) ||
            !wait_for(SERVICE_STOPPED, 10000))
            end_service_process();
        DeleteService(service_.get());
        service_.reset();
        DeleteFileW(log_.c_str());
    }

    void install(const std::wstring& name, DWORD start_delay_ms, DWORD stop_delay_ms,
                 const std::wstring& behaviour = L"") {
        name_ = name;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        log_ = std::wstring(temp) + name + L".log";
        DeleteFileW(log_.c_str());
        manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        ASSERT_TRUE(manager_) << GetLastError();
        if (const unique_sc_handle stale{OpenServiceW(manager_.get(), name.c_str(), SERVICE_ALL_ACCESS)})
            DeleteService(stale.get());
        const std::wstring image = L"\"" + wsc_test::bin_folder() + L"test_service.exe\" " + name + L" " +
                                   std::to_wstring(start_delay_ms) + L" " + std::to_wstring(stop_delay_ms) +
                                   L" \"" + log_ + L"\"" + (behaviour.empty() ? L"" : L" " + behaviour);
        service_.reset(CreateServiceW(manager_.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                      image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(service_) << GetLastError();
    }

    DWORD state() {
        SERVICE_STATUS status = {};
        EXPECT_TRUE(QueryServiceStatus(service_.get(), &status)) << GetLastError();
        return status.dwCurrentState;
    }

    bool wait_for(DWORD wanted, DWORD timeout_ms) {
        const auto start = clock_type::now();
        while (state() != wanted) {
            if (elapsed_ms(start) > timeout_ms)
                return false;
            Sleep(20);
        }
        return true;
    }

    std::string log() const {
        std::ifstream file(std::string(log_.begin(), log_.end()));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::wstring key_path() const { return L"SYSTEM\\CurrentControlSet\\Services\\" + name_; }

    void end_service_process();

    std::wstring name_;
    std::wstring log_;
    unique_sc_handle manager_;
    unique_sc_handle service_;
};

TEST_F(ServicesTest, StartsAndDoesNotStartARunningServiceAgain) {
    install(L"wsc_test_start", 0, 0);
    ASSERT_TRUE(start_service(name_, 5000));
    EXPECT_EQ(state(), static_cast<DWORD>(SERVICE_RUNNING));

    // A running service needs no poll: its state is taken before any wait, so even a timeout shorter than
    // one poll answers yes (a wait that polled first would have run out by then).
    for (const DWORD timeout : {5000u, 1u, 0u})
        EXPECT_TRUE(start_service(name_, timeout)) << "timeout " << timeout;
    EXPECT_EQ(log(), "start ErrorControl=1 Start=3 Type=16\n");
}

TEST_F(ServicesTest, StartPendingServiceIsWaitedFor) {
    install(L"wsc_test_pending", 700, 0);
    ASSERT_TRUE(StartServiceW(service_.get(), 0, nullptr)) << GetLastError();
    ASSERT_EQ(state(), static_cast<DWORD>(SERVICE_START_PENDING));

    const auto start = clock_type::now();
    EXPECT_TRUE(start_service(name_, 5000));
    EXPECT_GE(elapsed_ms(start), 300);
    EXPECT_EQ(state(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(log(), "start ErrorControl=1 Start=3 Type=16\n") << "started once";
}

TEST_F(ServicesTest, AlreadyRunningAnswerOfStartIsNoError) {
    // A service on its way down is neither start-pending nor running, so a start is sent; the service
    // manager answers ERROR_SERVICE_ALREADY_RUNNING.
    install(L"wsc_test_stopping", 0, 1500);
    ASSERT_TRUE(start_service(name_, 5000));
    SERVICE_STATUS status = {};
    ASSERT_TRUE(ControlService(service_.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_EQ(state(), static_cast<DWORD>(SERVICE_STOP_PENDING));
    ASSERT_FALSE(StartServiceW(service_.get(), 0, nullptr));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

    EXPECT_TRUE(start_service(name_, 0));
}

TEST_F(ServicesTest, StopNeverWaits) {
    install(L"wsc_test_stop", 0, 1500);
    ASSERT_TRUE(start_service(name_, 5000));

    const auto start = clock_type::now();
    EXPECT_TRUE(stop_service(name_));
    EXPECT_LT(elapsed_ms(start), 500);
    EXPECT_EQ(state(), static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_TRUE(stop_service(name_)) << "a stopping service gets no second control";
    ASSERT_TRUE(wait_for(SERVICE_STOPPED, 5000));
    EXPECT_TRUE(stop_service(name_)) << "a stopped service gets no control";
}

// A service that stops again right after its start never runs: the wait ends there, not at the timeout.
TEST_F(ServicesTest, ServiceStoppingAgainAfterItsStartIsAFailedStart) {
    for (const DWORD start_delay : {0u, 400u}) {
        install(L"wsc_test_fails_" + std::to_wstring(start_delay), start_delay, 0, L"fail-start");
        const auto start = clock_type::now();
        EXPECT_FALSE(start_service(name_, 30000));
        EXPECT_LT(elapsed_ms(start), 5000)
            << "waited for a service that had stopped (delay " << start_delay << ")";
        EXPECT_EQ(state(), static_cast<DWORD>(SERVICE_STOPPED));
        EXPECT_EQ(log(), "start ErrorControl=1 Start=3 Type=16\n") << "started once";
        TearDown();
    }
}

void ServicesTest::end_service_process() {
    SERVICE_STATUS_PROCESS process = {};
    DWORD size = 0;
    if (!QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process),
                              sizeof(process), &size))
        return;
    if (const unique_handle running{
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.dwProcessId)}) {
        TerminateProcess(running.get(), 1);
        WaitForSingleObject(running.get(), 10000);
    }
}

// Before its first report a starting service shows only the service manager's own status (start pending,
// checkpoint 0), and a service may be slow to get there, as Security Center's is at boot: a start is given
// 30 s before it must show progress, so one that first reports after 10 s is waited for until it runs.
// The start is asked for by another process, as the service manager's boot start is; Wine's service
// manager answers that start only once the service has reported, so the prefix gives services the 30 s
// Windows gives them (ServicesPipeTimeout) rather than Wine's 10.
TEST_F(ServicesTest, StartWaitsForAServiceSlowToReportAtAll) {
    install(L"wsc_test_late", 10000, 0, L"late-report");
    const auto start = clock_type::now();
    child_process starter(L"C:\\windows\\system32\\sc.exe", L"sc.exe start " + name_);
    ASSERT_TRUE(wait_for(SERVICE_START_PENDING, 5000)) << "the other process's start did not begin";
    EXPECT_TRUE(start_service(name_, 60000));
    EXPECT_GE(elapsed_ms(start), 10000) << "the service ran before its first report";
    EXPECT_EQ(state(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(starter.wait(30000), 0u) << "the other process's start failed";
    EXPECT_EQ(log(), "start ErrorControl=1 Start=3 Type=16\n") << "started once";
}

// After those 30 s the service control manager's protocol applies: a pending service must advance its
// checkpoint within its wait hint. One whose checkpoint stays put is given up once both the 30 s and its
// hint have passed, long before the caller's timeout (a minute here; the service ends itself after one).
TEST_F(ServicesTest, StartPendingServiceWithoutProgressIsGivenUpAfterHalfAMinute) {
    struct frozen_case {
        DWORD wait_hint_ms;
        long long given_up_after_ms;  // the later of the 30 s and the hint
    };
    for (const frozen_case& c : {frozen_case{2500, 30000}, frozen_case{32000, 32000}}) {
        install(L"wsc_test_frozen_" + std::to_wstring(c.wait_hint_ms), c.wait_hint_ms, 0, L"frozen-start");
        const auto start = clock_type::now();
        EXPECT_FALSE(start_service(name_, 60000));
        const long long waited = elapsed_ms(start);
        EXPECT_GE(waited, c.given_up_after_ms)
            << "given up too early (wait hint " << c.wait_hint_ms << " ms)";
        EXPECT_LT(waited, c.given_up_after_ms + 10000)
            << "waited for the caller's timeout (wait hint " << c.wait_hint_ms << " ms)";
        EXPECT_EQ(state(), static_cast<DWORD>(SERVICE_START_PENDING));
        TearDown();
    }
}

// One that keeps advancing its checkpoint is waited for well past the 30 s and its hint, until it runs.
TEST_F(ServicesTest, StartPendingServiceShowingProgressIsWaitedForUntilItRuns) {
    // 32 seconds at a checkpoint every 250 ms, with a wait hint of one second.
    install(L"wsc_test_slow", 32000, 0, L"slow-start");
    const auto start = clock_type::now();
    EXPECT_TRUE(start_service(name_, 60000));
    EXPECT_GE(elapsed_ms(start), 31000) << "the service ran before its start delay";
    EXPECT_EQ(state(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(log(), "start ErrorControl=1 Start=3 Type=16\n") << "started once";
}

TEST_F(ServicesTest, TimeoutReachedOnTheFirstPollAnswersFalse) {
    // The status read before the start still says stopped; the one poll that sees the service running
    // also brings the counter to the timeout, which is tested first.
    install(L"wsc_test_timeout", 0, 0);
    EXPECT_FALSE(start_service(name_, 100));
    EXPECT_TRUE(wait_for(SERVICE_RUNNING, 5000)) << "the start was sent";
    EXPECT_TRUE(stop_service(name_));
    ASSERT_TRUE(wait_for(SERVICE_STOPPED, 5000));
    EXPECT_TRUE(start_service(name_, 5000)) << "a longer wait sees it run";
}

TEST_F(ServicesTest, MissingServiceKeyExistsOnlyForTheStart) {
    install(L"wsc_test_nokey", 0, 0);
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_path().c_str()), ERROR_SUCCESS);
    ASSERT_FALSE(registry::key_exists(key_path().c_str(), KEY_WOW64_32KEY));

    ASSERT_TRUE(start_service(name_, 5000));
    EXPECT_EQ(log(), "start ErrorControl=1 Start=3 Type=16\n") << "the values the service saw at its start";
    EXPECT_FALSE(registry::key_exists(key_path().c_str(), KEY_WOW64_32KEY)) << "the temporary key is gone";
    EXPECT_EQ(GetLastError(), 0u);
}

// Another writer creates the missing key at a random moment of the attempt. Whenever that writer's key was
// new to the registry, it must still be there afterwards: the attempt only removes a key it made itself.
TEST_F(ServicesTest, KeyMadeByAnotherWriterDuringTheAttemptIsLeftAlone) {
    install(L"wsc_test_keyrace", 0, 0);
    const std::wstring path = key_path();
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()), ERROR_SUCCESS);
    // A stopped service gets no stop control, but the key is still made for the attempt.
    const auto measured = clock_type::now();
    ASSERT_TRUE(stop_service(name_));
    const auto attempt = std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - measured);
    ASSERT_FALSE(registry::key_exists(path.c_str(), KEY_WOW64_32KEY));

    std::mt19937 random(12345);
    std::uniform_int_distribution<long long> delay_us(0, attempt.count());
    int writer_keys = 0;
    int removed = 0;
    for (int round = 0; round < 1000; ++round) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
        std::atomic<bool> go{false};
        DWORD disposition = 0;
        const auto delay = std::chrono::microseconds(delay_us(random));
        std::thread writer([&] {
            while (!go.load())
                std::this_thread::yield();
            const auto until = clock_type::now() + delay;
            while (clock_type::now() < until) {
            }
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                                &disposition) == ERROR_SUCCESS)
                RegCloseKey(key);
        });
        go = true;
        EXPECT_TRUE(stop_service(name_));
        writer.join();
        if (disposition != REG_CREATED_NEW_KEY)
            continue;
        ++writer_keys;
        if (!registry::key_exists(path.c_str(), KEY_WOW64_32KEY))
            ++removed;
    }
    EXPECT_GT(writer_keys, 0);
    EXPECT_EQ(removed, 0) << "of " << writer_keys << " keys another writer made, " << removed
                          << " were removed by the attempt";
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
}

// The prefix has the stand-in Security Center's wscsvc (automatic start), as Windows has its own.
TEST_F(ServicesTest, SecurityCenterServiceState) {
    EXPECT_EQ(wscsvc_state(), static_cast<std::uint32_t>(SERVICE_RUNNING));
    ASSERT_TRUE(stop_service(L"wscsvc"));
    for (int i = 0; i < 100 && wscsvc_state() != SERVICE_STOPPED; ++i)
        Sleep(50);
    EXPECT_EQ(wscsvc_state(), static_cast<std::uint32_t>(SERVICE_STOPPED));
    ASSERT_TRUE(start_service(L"wscsvc", 5000));
    EXPECT_EQ(wscsvc_state(), static_cast<std::uint32_t>(SERVICE_RUNNING));
}

TEST_F(ServicesTest, FailuresNameTheService) {
    try {
        start_service(L"wsc_test_no_such_service", 0);
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_SERVICE_DOES_NOT_EXIST);
        EXPECT_STREQ(e.what(), "Unable to open the service 'wsc_test_no_such_service'!");
    }
    // A control that the service does not accept while it is stopped.
    install(L"wsc_test_control", 0, 0);
    try {
        stop_service(name_);  // stopped already: nothing is sent
        change_service_state(name_, SERVICE_PAUSE_CONTINUE, SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_PENDING,
                             SERVICE_PAUSED, 0);
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_NE(e.code(), 0);
        EXPECT_STREQ(e.what(), "Unable to send control code to the service 'wsc_test_control'!");
    }
}

}  // namespace
}  // namespace ksn::sysutil
