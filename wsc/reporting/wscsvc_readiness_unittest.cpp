// The readiness of the Security Center service and the change watcher, against the stand-in service
// wscsvc and wscapi.dll of the prefix.
#include "reporting/product_operations.h"
#include "reporting/watcher.h"
#include "reporting/wscsvc_readiness.h"
#include "framework/exceptions.h"
#include "sysutil/scoped_handle.h"
#include "tests/reporting_test.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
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
    EXPECT_LT(milliseconds_since(start), 1000);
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
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended_at - started_at).count(), 1000)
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
    EXPECT_LT(elapsed, 6000);
    EXPECT_THAT(entries(), ElementsAre("L2 wsc: wscsvc state 4", "L3 wsc: waiting for wsc timeouted",
                                       "L1 wsc: service state at the end of wait is not started"));
    EXPECT_THAT(service_status(), HasSubstr("stopped"));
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

TEST_F(ReadinessTest, BurstOfNotificationsGivesOneChangeAfterTheSettleDelay) {
    recording_watcher watching(2);
    watcher::notify(&watching);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    watcher::notify(&watching);
    const auto second = clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const auto calls = watching.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(calls[0] - second).count();
    EXPECT_GE(after, 1950);
    EXPECT_LT(after, 2500);

    // A later notification starts a new quiet period.
    watcher::notify(&watching);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(watching.calls().size(), 2u);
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
    auto watching = std::make_unique<counting_watcher>(2, count);
    watcher::notify(watching.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = clock::now();
    watching.reset();
    EXPECT_LT(milliseconds_since(start), 1000) << "destruction waited for the deadline";
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(count.load(), 0) << "on_changed ran after the watcher was destroyed";
}

}  // namespace
}  // namespace ksn::wsc
