// The readiness of the Security Center service and the change watcher, against the stand-in service
// wscsvc and wscapi.dll of the prefix.
#include "reporting/product_operations.h"
#include "reporting/watcher.h"
#include "reporting/wscsvc.h"
#include "reporting/wscsvc_readiness.h"
#include "framework/exceptions.h"
#include "ksn/sysutil/scoped_handle.h"
#include "tests/reporting_test.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ksn::wsc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using clock = std::chrono::steady_clock;

long long milliseconds_since(clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
}

class ReadinessTest : public ReportingTest {
protected:
    void SetUp() override {
        ReportingTest::SetUp();
        forget_timed_out_wscsvc_wait();
    }
    void TearDown() override {
        // Leave the service as the next case expects it.
        seccenter_test::wscctl({L"service", L"enable"});
        seccenter_test::wscctl({L"service", L"start"});
        ReportingTest::TearDown();
    }
};

TEST_F(ReadinessTest, RunningServiceNeedsNothing) {
    const auto start = clock::now();
    ensure_wscsvc_ready();
    // No wait for a running service: a wait would last up to an hour, a start some seconds; the bound
    // leaves a loaded machine ample time for the one status query.
    EXPECT_LT(milliseconds_since(start), 10000);
    EXPECT_THAT(entries(), ElementsAre()) << "nothing is logged for a running service";
}

TEST_F(ReadinessTest, StoppedServiceIsStarted) {
    wscctl({L"service", L"enable", L"--demand"});
    wscctl({L"service", L"stop"});
    ensure_wscsvc_ready();
    EXPECT_THAT(entries(),
                ElementsAre("L2 wsc: wscsvc state 3", "L2 wsc: wscsvc is not running, starting now",
                            "L1 wsc: wsc service started successfully"));
    EXPECT_THAT(service_status(), HasSubstr("running"));
}

TEST_F(ReadinessTest, StoppedServiceIsStartedBeforeTheReport) {
    register_firewall();
    wscctl({L"service", L"stop"});
    update_firewall(prod_state::snoozed);
    EXPECT_THAT(provider("fw"), HasSubstr("\"state\": \"snoozed\""));
    EXPECT_TRUE(logged("L2 wsc: wscsvc state 2"));
    EXPECT_TRUE(logged("L1 wsc: wsc service started successfully"));
}

// A service whose start raises (here its image is missing) is logged as not started; nothing is raised,
// and the Security Center call that follows fails with its own HRESULT.
TEST_F(ReadinessTest, ServiceThatCannotBeStartedIsLoggedAndTheCallGoesOn) {
    register_firewall();
    wscctl({L"service", L"enable", L"--demand"});
    wscctl({L"service", L"stop"});
    sysutil::unique_sc_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    sysutil::unique_sc_handle service(OpenServiceW(manager.get(), L"wscsvc", SERVICE_ALL_ACCESS));
    ASSERT_TRUE(service) << GetLastError();
    DWORD size = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigW(service.get(), config, size, &size)) << GetLastError();
    const std::wstring image = config->lpBinaryPathName;
    ASSERT_TRUE(ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                     L"C:\\windows\\system32\\no_such_wscsvc.exe", nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr))
        << GetLastError();

    bool raised = false;
    try {
        ensure_wscsvc_ready();
    } catch (const std::exception& failure) {
        raised = true;
        ADD_FAILURE() << "raised: " << failure.what();
    }
    std::int32_t code = 0;
    if (!raised) {
        try {
            update_firewall(prod_state::on);
        } catch (const exceptions::error& failure) {
            code = failure.code();
        }
    }
    ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                         image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(code), 0x800706BAu) << "the Security Center call's own HRESULT";
    EXPECT_TRUE(logged("L2 wsc: wscsvc is not running, starting now"));
    // The start raised (it did not merely time out): the handled failure is logged with the service's
    // message before the give-up.
    EXPECT_TRUE(logged("L4 wsc: start_service wscsvc [ksn::exceptions::error, code 2: Unable to start the "
                       "service 'wscsvc'!]"));
    EXPECT_TRUE(logged("L5 wsc: cannot start wsc service"));
}

TEST_F(ReadinessTest, DisabledServiceEnabledAndStartedWhileWaitingEndsTheWaitAtOnce) {
    wscctl({L"service", L"stop"});
    wscctl({L"service", L"disable"});
    clock::time_point started_at;
    std::thread administrator([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        seccenter_test::wscctl({L"service", L"enable"});
        seccenter_test::wscctl({L"service", L"start"});
        started_at = clock::now();
    });
    const auto start = clock::now();
    ensure_wscsvc_ready(60);
    const auto ended_at = clock::now();
    administrator.join();
    EXPECT_GE(milliseconds_since(start), 1400);
    // The wait ends on Security Center's notification of the start, long before its 60 s run out.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended_at - started_at).count(), 30000)
        << "the wait went on after the service ran";
    EXPECT_THAT(entries(),
                ElementsAre("L2 wsc: wscsvc state 4", "L1 wsc: service state at the end of wait is started"));
}

TEST_F(ReadinessTest, DisabledServiceForTheWholeWaitTimesOutAndSaysSo) {
    wscctl({L"service", L"stop"});
    wscctl({L"service", L"disable"});
    const auto start = clock::now();
    ensure_wscsvc_ready(2);
    const auto elapsed = milliseconds_since(start);
    EXPECT_GE(elapsed, 1900);
    // Ends at its 2 s, not at the hour of the default wait; generous for a loaded machine.
    EXPECT_LT(elapsed, 30000);
    EXPECT_THAT(entries(), ElementsAre("L2 wsc: wscsvc state 4", "L3 wsc: waiting for wsc timeouted",
                                       "L1 wsc: service state at the end of wait is not started"));
    EXPECT_THAT(service_status(), HasSubstr("stopped"));
}

// One update makes several Security Center instances; after one wait for the disabled service has run out,
// the others go straight to their call. A wait that ended with the service running changes nothing.
TEST_F(ReadinessTest, TimedOutWaitForTheDisabledServiceIsNotRepeated) {
    wscctl({L"service", L"stop"});
    wscctl({L"service", L"disable"});
    ensure_wscsvc_ready(2);
    // Asked for a longer wait this time: a wait that ran again would take its 20 s.
    auto start = clock::now();
    ensure_wscsvc_ready(20);
    EXPECT_LT(milliseconds_since(start), 10000) << "waited again";
    EXPECT_THAT(entries(), ElementsAre("L2 wsc: wscsvc state 4", "L3 wsc: waiting for wsc timeouted",
                                       "L1 wsc: service state at the end of wait is not started",
                                       "L2 wsc: wscsvc state 4",
                                       "L3 wsc: wscsvc is disabled and an earlier wait for it timed out: not "
                                       "waiting again"));
    try {
        update_firewall(prod_state::on);
        ADD_FAILURE() << "the report went through with the service stopped";
    } catch (const exceptions::error& failure) {
        EXPECT_EQ(static_cast<std::uint32_t>(failure.code()), 0x800706BAu) << failure.what();
    }
}

TEST_F(ReadinessTest, WaitThatSawTheServiceRunIsNotRemembered) {
    for (int round = 0; round < 2; ++round) {
        wscctl({L"service", L"stop"});
        wscctl({L"service", L"disable"});
        std::thread administrator([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            seccenter_test::wscctl({L"service", L"enable"});
            seccenter_test::wscctl({L"service", L"start"});
        });
        const auto start = clock::now();
        ensure_wscsvc_ready(30);
        administrator.join();
        EXPECT_GE(milliseconds_since(start), 1100) << "round " << round << " did not wait";
        EXPECT_THAT(service_status(), HasSubstr("running"));
    }
}

// Windows 6.0 and 6.1 without the loader update refuse the LOAD_LIBRARY_SEARCH_* flags with 87. The test
// process's import of LoadLibraryExW (the library is linked into it) is pointed at a loader that does so.
using load_library_ex = HMODULE(WINAPI*)(const wchar_t*, HANDLE, DWORD);
load_library_ex real_load_library_ex = nullptr;
std::vector<std::wstring> libraries_asked;

HMODULE WINAPI loader_without_search_flags(const wchar_t* name, HANDLE file, DWORD flags) {
    libraries_asked.push_back(name ? name : L"");
    if (flags & 0x1F00) {  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR ... LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return real_load_library_ex(name, file, flags);
}

// Replaces this executable's import of kernel32!`function`; answers the address it had.
void* replace_import(const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name; ++descriptor) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + descriptor->Name), "kernel32.dll") != 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0)
                continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

TEST_F(ReadinessTest, WscapiLoadsWhereTheSearchFlagsAreRefused) {
    real_load_library_ex = reinterpret_cast<load_library_ex>(
        replace_import("LoadLibraryExW", reinterpret_cast<void*>(&loader_without_search_flags)));
    ASSERT_NE(real_load_library_ex, nullptr) << "no import of LoadLibraryExW";
    libraries_asked.clear();
    std::string failure;
    try {
        sc::wscsvc service;
    } catch (const exceptions::error& e) {
        failure = std::to_string(e.code()) + ": " + e.what();
    }
    replace_import("LoadLibraryExW", reinterpret_cast<void*>(real_load_library_ex));
    EXPECT_EQ(failure, "") << "the watcher could not be made";
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::wstring expected = std::wstring(system, length) + L"\\wscapi.dll";
    EXPECT_NE(std::find(libraries_asked.begin(), libraries_asked.end(), expected), libraries_asked.end())
        << "wscapi.dll not loaded by its full system path";
}

// Whatever a change report finds, the object is whole: one that arrives while a derived constructor is
// still running must not reach its on_changed.
class slow_to_build_watcher : public watcher {
public:
    explicit slow_to_build_watcher(const std::function<void()>& during_construction) : watcher(0) {
        during_construction();  // Security Center reports a change
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        built_ = true;
        start();
    }
    ~slow_to_build_watcher() override { stop(); }
    void on_changed() override { ++(built_ ? calls_ : half_built_calls_); }

    std::atomic<bool> built_{false};
    std::atomic<int> calls_{0};
    std::atomic<int> half_built_calls_{0};
};

TEST_F(ReadinessTest, ChangeReportsReachOnlyAWholeWatcher) {
    slow_to_build_watcher watching([] { register_firewall(); });
    EXPECT_EQ(watching.half_built_calls_.load(), 0) << "on_changed ran on a half-built watcher";
    update_firewall(prod_state::snoozed);  // a change once it is whole
    for (int i = 0; i < 40 && watching.calls_.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(watching.calls_.load(), 1) << "no change reached the watcher after its construction";
}

// Ends slowly: a thread that touched it runs this at its end, after it has left the watcher's code.
std::atomic<bool> slow_end_done{false};
struct slow_thread_end {
    ~slow_thread_end() {
        Sleep(300);
        slow_end_done = true;
    }
};

// Its worker ends slowly; records whether the worker had ended when stop() returned.
class slow_ending_watcher : public watcher {
public:
    explicit slow_ending_watcher(bool& ended_at_stop) : watcher(0), ended_at_stop_(ended_at_stop) {}
    ~slow_ending_watcher() override {
        stop();
        ended_at_stop_ = slow_end_done.load();
    }
    void on_changed() override {
        thread_local slow_thread_end end;
        static_cast<void>(end);
        SetEvent(changed_.get());
    }
    sysutil::unique_handle changed_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

private:
    bool& ended_at_stop_;
};

// stop() returns only once the worker has ended: no code of this module runs on it afterwards (the module
// may be unloaded right then).
TEST_F(ReadinessTest, NoWorkerRunsOnceTheWatcherIsGone) {
    slow_end_done = false;
    bool ended_at_stop = false;
    {
        slow_ending_watcher watching(ended_at_stop);
        watcher::notify(&watching);
        ASSERT_EQ(WaitForSingleObject(watching.changed_.get(), 5000), WAIT_OBJECT_0);
    }
    EXPECT_TRUE(ended_at_stop) << "the worker was still running when stop() returned";
    for (int i = 0; i < 40 && !slow_end_done; ++i)
        Sleep(50);
}

// Records when on_changed ran.
class recording_watcher : public watcher {
public:
    explicit recording_watcher(std::int64_t settle_delay) : watcher(settle_delay) {}
    ~recording_watcher() override { stop(); }

    void on_changed() override {
        const std::lock_guard lock(mutex_);
        calls_.push_back(clock::now());
    }
    std::vector<clock::time_point> calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<clock::time_point> calls_;
};

// Waits until the watcher has been called `count` times or `limit` has passed; answers its calls.
std::vector<clock::time_point> wait_for_calls(recording_watcher& watching, std::size_t count,
                                              std::chrono::milliseconds limit) {
    const auto end = clock::now() + limit;
    while (watching.calls().size() < count && clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return watching.calls();
}

long long milliseconds_between(clock::time_point from, clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// A burst gives one change, the settle delay after its last notification: not before (a change of its own
// for each notification would come before the settle delay after the last one, and before the change of
// the later notification), and well within a second settle delay (a delay counted from elsewhere, or a
// longer one, would not). The upper bound leaves a loaded machine a whole settle delay for the worker's
// wake-up.
TEST_F(ReadinessTest, BurstOfNotificationsGivesOneChangeAfterTheSettleDelay) {
    constexpr long long settle_ms = 2000;
    const std::chrono::milliseconds give_up(3 * settle_ms);
    recording_watcher watching(settle_ms / 1000);
    watcher::notify(&watching);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto second = clock::now();
    watcher::notify(&watching);
    auto calls = wait_for_calls(watching, 1, give_up);
    ASSERT_GE(calls.size(), 1u) << "no change within three settle delays";
    EXPECT_GE(milliseconds_between(second, calls[0]), settle_ms - 50)
        << "the delay counts from the last notification";
    EXPECT_LT(milliseconds_between(second, calls[0]), 2 * settle_ms);

    // A later notification starts a new quiet period.
    const auto later = clock::now();
    watcher::notify(&watching);
    calls = wait_for_calls(watching, 2, give_up);
    ASSERT_EQ(calls.size(), 2u) << "no second change within three settle delays";
    EXPECT_GE(milliseconds_between(later, calls[1]), settle_ms - 50) << "the burst gave a second change";
    EXPECT_LT(milliseconds_between(later, calls[1]), 2 * settle_ms);
}

// Counts into a counter that outlives it.
class counting_watcher : public watcher {
public:
    counting_watcher(std::int64_t settle_delay, std::atomic<int>& count)
        : watcher(settle_delay), count_(count) {}
    ~counting_watcher() override { stop(); }
    void on_changed() override { ++count_; }

private:
    std::atomic<int>& count_;
};

TEST_F(ReadinessTest, DestroyedWatcherNeverCallsOnChanged) {
    std::atomic<int> count{0};
    auto watching = std::make_unique<counting_watcher>(8, count);
    watcher::notify(watching.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = clock::now();
    watching.reset();
    // A destruction that waited for the deadline would take the 7.7 s left of the settle delay; stopping
    // the worker takes a moment, well under the bound on a loaded machine.
    EXPECT_LT(milliseconds_since(start), 5000) << "destruction waited for the deadline";
    std::this_thread::sleep_for(std::chrono::milliseconds(8500) - (clock::now() - start));
    EXPECT_EQ(count.load(), 0) << "on_changed ran after the watcher was destroyed";
}

}  // namespace
}  // namespace ksn::wsc
