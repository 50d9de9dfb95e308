// wscapi.dll of the prefix: change notifications and provider health.
#include <gtest/gtest.h>

#include <atomic>

#include "standin.h"
#include "ksn/sysutil/scoped_handle.h"

namespace {

using namespace seccenter_test;
using ksn::sysutil::unique_handle;
using ksn::sysutil::unique_module;

// Each product these tests register uses this one path, so registering again under another name
// touches the same path. Nothing here starts the executable.
constexpr const wchar_t* product_path = L"C:\\Program Files\\Orvik Software\\Orvik\\wsc_relay.exe";

// Written on wscapi's thread and read on the test's, hence the atomics. A record is handed over as
// a raw context pointer, so it must outlive its subscription; the tests unregister before it
// leaves scope.
struct callback_record {
    std::atomic<int> calls{0};
    std::atomic<DWORD> thread{0};
    // Auto-reset and initially unsignalled: a successful wait consumes the signal, so a second
    // wait needs another callback.
    unique_handle event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

// The event is set last, so a test woken by it already sees the thread id and the raised count.
DWORD WINAPI on_change(void* context) {
    auto* record = static_cast<callback_record*>(context);
    record->thread = GetCurrentThreadId();
    ++record->calls;
    SetEvent(record->event.get());
    return 0;
}

class WscapiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        reset_security_center();
        // The test process reports through the server itself: not a signed caller.
        serve_any_caller();
        // Windows Defender as Windows has it, its service running (a case stops it).
        sc(L"start WinDefend");
        ASSERT_TRUE(windows_defender_becomes("RUNNING")) << sc(L"query WinDefend");
        // The prefix's own wscapi.dll, as Windows has it in the system folder.
        module_.reset(LoadLibraryW((system_folder() + L"wscapi.dll").c_str()));
        ASSERT_TRUE(module_) << "LoadLibrary wscapi.dll failed: " << GetLastError();
        register_ = export_of<WscRegisterForChanges_function>("WscRegisterForChanges");
        unregister_ = export_of<WscUnRegisterChanges_function>("WscUnRegisterChanges");
        health_ = export_of<WscGetSecurityProviderHealth_function>("WscGetSecurityProviderHealth");
        ASSERT_TRUE(register_ && unregister_ && health_) << "an export of wscapi.dll is missing";
    }
    void TearDown() override {
        module_.reset();
        CoUninitialize();
    }

    template <class Function>
    Function export_of(const char* name) {
        // GetProcAddress returns a generic function pointer; going through void* avoids compiler
        // warnings about casting between unrelated function types.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
    }

    // ASSERT needs a function returning void. A failure leaves this helper alone: the test is
    // marked failed but carries on after the call.
    static void service(const wchar_t* action) {
        const auto result = wscctl({L"service", action});
        ASSERT_EQ(result.exit_code, 0u) << result.output;
    }

    static bool called_within(callback_record& record, DWORD ms) {
        return WaitForSingleObject(record.event.get(), ms) == WAIT_OBJECT_0;
    }
    // A subscription made now: its first look, taken while registering, sees what earlier changes left, so
    // none of their callbacks (a service passes through pending states) can reach it.
    HANDLE subscribe(callback_record& record) {
        // This returns a value, so it can use EXPECT but not ASSERT. After a failed registration
        // the caller goes on with a null handle.
        HANDLE registration = nullptr;
        EXPECT_EQ(register_(nullptr, &registration, on_change, &record), S_OK);
        EXPECT_NE(registration, nullptr);
        return registration;
    }

    WSC_SECURITY_PROVIDER_HEALTH health_of(DWORD providers) {
        // 99 matches no enumerator, so a call that returned S_OK without writing its answer would
        // fail the caller's comparison instead of passing by luck.
        WSC_SECURITY_PROVIDER_HEALTH health = static_cast<WSC_SECURITY_PROVIDER_HEALTH>(99);
        EXPECT_EQ(health_(providers, &health), S_OK) << "providers " << providers;
        return health;
    }

    unique_module module_;
    WscRegisterForChanges_function register_ = nullptr;
    WscUnRegisterChanges_function unregister_ = nullptr;
    WscGetSecurityProviderHealth_function health_ = nullptr;
};

// Each change is watched by a subscription made after the one before had ended (wscctl returns once the
// service is stopped or running).
TEST_F(WscapiTest, CallbackRunsOnServiceStopAndStartAndOnChangesButNotAfterUnregistering) {
    callback_record stopped;
    HANDLE registration = subscribe(stopped);
    // Registering alone must not call back. This also shows the event is still unsignalled, so the
    // next wait can be met by the stop alone.
    EXPECT_FALSE(called_within(stopped, 300)) << "called back with nothing changed";
    service(L"stop");
    EXPECT_TRUE(called_within(stopped, 5000)) << "no callback when wscsvc stopped";
    // Callbacks arrive on a thread other than the one that registered, so callback code has to be
    // thread-safe.
    EXPECT_NE(stopped.thread.load(), GetCurrentThreadId());
    ASSERT_EQ(unregister_(registration), S_OK);

    // A fresh record keeps a late signal of the stop from being taken for the start.
    callback_record started;
    registration = subscribe(started);
    service(L"start");
    EXPECT_TRUE(called_within(started, 5000)) << "no callback when wscsvc started";
    ASSERT_EQ(unregister_(registration), S_OK);

    callback_record record;
    registration = subscribe(record);
    ASSERT_EQ(register_product<IWscFWStatus>(product_path, L"Orvik"), S_OK);
    EXPECT_TRUE(called_within(record, 5000)) << "no callback when a firewall registered";

    ASSERT_EQ(unregister_(registration), S_OK);
    // The count is read after unregistering has returned, so callbacks that came before are
    // allowed for. A registration may call back more than once, hence no fixed number.
    const int calls = record.calls.load();
    service(L"stop");
    service(L"start");
    EXPECT_EQ(register_product<IWscFWStatus>(product_path, L"Other"), S_OK);
    // No event can prove that nothing happens, so the test leaves half a second for a stray
    // callback and then compares the counts.
    Sleep(500);
    EXPECT_EQ(record.calls.load(), calls) << "called back after WscUnRegisterChanges returned";
    // The handle died with the first successful call; a second one is refused as an unknown
    // handle.
    EXPECT_EQ(unregister_(registration), E_INVALIDARG);
}

// A subscriber may unregister from inside its callback, on wscapi's thread.
struct self_unregistering {
    WscUnRegisterChanges_function unregister;
    HANDLE registration = nullptr;
    std::atomic<HRESULT> result{E_FAIL};
    unique_handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// The result is stored before the event is set, as the test reads it once the wait ends.
DWORD WINAPI unregister_on_change(void* context) {
    auto* self = static_cast<self_unregistering*>(context);
    self->result = self->unregister(self->registration);
    SetEvent(self->event.get());
    return 0;
}

TEST_F(WscapiTest, UnregisteringFromTheCallbackEndsTheSubscription) {
    self_unregistering self;
    self.unregister = unregister_;
    // The handle is written straight into the context. The change that triggers the callback is
    // made after this returns, so the callback finds the handle filled in.
    ASSERT_EQ(register_(nullptr, &self.registration, unregister_on_change, &self), S_OK);
    ASSERT_EQ(register_product<IWscASStatus>(product_path, L"Orvik"), S_OK);
    // The wait is an ASSERT because the result means nothing until the callback has run.
    ASSERT_EQ(WaitForSingleObject(self.event.get(), 5000), WAIT_OBJECT_0) << "no callback";
    EXPECT_EQ(self.result.load(), S_OK);
}

TEST_F(WscapiTest, RegistrationArgumentsAreChecked) {
    HANDLE registration = nullptr;
    callback_record record;
    // A missing output pointer and a missing callback are each refused, so nothing is subscribed
    // here and there is nothing to unregister.
    EXPECT_EQ(register_(nullptr, nullptr, on_change, &record), E_INVALIDARG);
    EXPECT_EQ(register_(nullptr, &registration, nullptr, &record), E_INVALIDARG);
    EXPECT_EQ(unregister_(reinterpret_cast<HANDLE>(0x1234)), E_INVALIDARG);
}

// The callback means that something that can change health or a product's state changed: a report that
// repeats what is shown calls no one back, a change does, and so does Windows Defender's service.
TEST_F(WscapiTest, CallbackRunsOnChangesOnlyNotOnIdenticalReports) {
    ASSERT_EQ(register_product<IWscFWStatus>(product_path, L"Orvik"), S_OK);
    const auto fw = make_instance<IWscFWStatus>();
    ASSERT_TRUE(fw);
    ASSERT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), S_OK);
    callback_record record;
    HANDLE registration = subscribe(record);
    ASSERT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), S_OK);
    ASSERT_EQ(register_product<IWscFWStatus>(product_path, L"Orvik"), S_OK);
    // Nothing marks a look of the watcher that found nothing: eight of its looks' time (it looks every
    // 50 ms) is given for a callback that must not come.
    EXPECT_FALSE(called_within(record, 400)) << "called back for an identical report";
    ASSERT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_SNOOZED), S_OK);
    EXPECT_TRUE(called_within(record, 5000)) << "no callback for a changed state";
    ASSERT_EQ(unregister_(registration), S_OK);

    callback_record defender;
    registration = subscribe(defender);
    sc(L"stop WinDefend");
    EXPECT_TRUE(called_within(defender, 5000)) << "no callback when Windows Defender's service stopped";
    ASSERT_EQ(unregister_(registration), S_OK);
}

TEST_F(WscapiTest, ProviderHealthFollowsTheReportedState) {
    // Windows' own products make the kinds good at first (Windows Defender's antivirus, Windows Firewall);
    // from build 14393 on Security Center tracks no antispyware.
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_ANTIVIRUS), WSC_SECURITY_PROVIDER_HEALTH_GOOD);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_ANTISPYWARE), WSC_SECURITY_PROVIDER_HEALTH_NOTMONITORED);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_FIREWALL), WSC_SECURITY_PROVIDER_HEALTH_GOOD);
    // Without them, what the registered products report decides.
    wscctl_ok({L"script", L"windows", L"defender", L"absent"});
    wscctl_ok({L"script", L"windows", L"firewall", L"absent"});
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_ANTIVIRUS), WSC_SECURITY_PROVIDER_HEALTH_POOR)
        << "nothing to detect is red";
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_FIREWALL), WSC_SECURITY_PROVIDER_HEALTH_POOR);
    ASSERT_EQ(register_product<IWscAVStatus4>(product_path, L"Orvik"), S_OK);
    ASSERT_EQ(register_product<IWscASStatus>(product_path, L"Orvik"), S_OK);
    ASSERT_EQ(register_product<IWscFWStatus>(product_path, L"Orvik"), S_OK);
    const auto av = make_instance<IWscAVStatus4>();
    const auto as = make_instance<IWscASStatus>();
    const auto fw = make_instance<IWscFWStatus>();
    ASSERT_TRUE(av && as && fw);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_ANTIVIRUS), WSC_SECURITY_PROVIDER_HEALTH_POOR)
        << "nothing reported";
    ASSERT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
    ASSERT_EQ(as->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
    ASSERT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), S_OK);
    // Every documented bit and combination is taken; the categories the stand-in does not model are good;
    // the untracked antispyware is not monitored alone and left out of a combination.
    for (DWORD providers = 1; providers <= WSC_SECURITY_PROVIDER_ALL; ++providers) {
        EXPECT_EQ(health_of(providers), providers == WSC_SECURITY_PROVIDER_ANTISPYWARE
                                            ? WSC_SECURITY_PROVIDER_HEALTH_NOTMONITORED
                                            : WSC_SECURITY_PROVIDER_HEALTH_GOOD)
            << "providers " << providers;
    }

    ASSERT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, FALSE), S_OK);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_ANTIVIRUS), WSC_SECURITY_PROVIDER_HEALTH_POOR)
        << "old signatures";
    ASSERT_EQ(as->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF, FALSE), S_OK);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_ANTISPYWARE), WSC_SECURITY_PROVIDER_HEALTH_NOTMONITORED)
        << "not tracked, whatever is reported";
    ASSERT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_SNOOZED), S_OK);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_FIREWALL), WSC_SECURITY_PROVIDER_HEALTH_SNOOZE);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_FIREWALL | WSC_SECURITY_PROVIDER_ANTIVIRUS),
              WSC_SECURITY_PROVIDER_HEALTH_POOR)
        << "a combination answers its worst member";
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_FIREWALL | WSC_SECURITY_PROVIDER_ANTISPYWARE),
              WSC_SECURITY_PROVIDER_HEALTH_SNOOZE)
        << "the antispyware that is off is not tracked, so the snoozed firewall decides";
    ASSERT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF), S_OK);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_FIREWALL), WSC_SECURITY_PROVIDER_HEALTH_POOR);

    // A kind answers its best product: Windows Firewall beside the product's firewall that is off.
    wscctl_ok({L"script", L"windows", L"firewall", L"auto"});
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_FIREWALL), WSC_SECURITY_PROVIDER_HEALTH_GOOD);
    // Windows Defender steps aside while another antivirus is on, and comes back when it is not.
    wscctl_ok({L"script", L"windows", L"defender", L"auto"});
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_ANTIVIRUS), WSC_SECURITY_PROVIDER_HEALTH_POOR)
        << "the product is on with old signatures: Defender is passive";
    ASSERT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF, FALSE), S_OK);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_ANTIVIRUS), WSC_SECURITY_PROVIDER_HEALTH_GOOD);

    // The prefix tells the health of a category Security Center watches itself.
    const wchar_t* const health_key = L"SOFTWARE\\SecurityCenterStandIn\\Health";
    const DWORD poor = WSC_SECURITY_PROVIDER_HEALTH_POOR;
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, health_key, L"UserAccountControl", REG_DWORD, &poor, sizeof poor),
        ERROR_SUCCESS);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_USER_ACCOUNT_CONTROL), WSC_SECURITY_PROVIDER_HEALTH_POOR);
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_INTERNET_SETTINGS), WSC_SECURITY_PROVIDER_HEALTH_GOOD);
    reset_security_center();
    EXPECT_EQ(health_of(WSC_SECURITY_PROVIDER_USER_ACCOUNT_CONTROL), WSC_SECURITY_PROVIDER_HEALTH_GOOD)
        << "a reset forgets it";

    WSC_SECURITY_PROVIDER_HEALTH health{};
    EXPECT_EQ(health_(0, &health), E_INVALIDARG);
    EXPECT_EQ(health_(0x80, &health), E_INVALIDARG);
    EXPECT_EQ(health_(WSC_SECURITY_PROVIDER_FIREWALL, nullptr), E_POINTER);
    service(L"stop");
    health = WSC_SECURITY_PROVIDER_HEALTH_GOOD;
    EXPECT_EQ(health_(WSC_SECURITY_PROVIDER_FIREWALL, &health), S_FALSE) << "the service is not running";
    EXPECT_EQ(health, WSC_SECURITY_PROVIDER_HEALTH_POOR);
    service(L"start");
}

}  // namespace
