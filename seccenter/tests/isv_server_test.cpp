// The ISV COM server of the stand-in Security Center, called through COM as a product calls it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "standin.h"

namespace {

using namespace seccenter_test;
using Microsoft::WRL::ComPtr;
using wsc_test::bin_folder;
using wsc_test::run_process;

constexpr const wchar_t* product_path = L"C:\\Program Files\\Orvik Software\\Orvik\\wsc_relay.exe";

class IsvServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        reset_security_center();
        // The test process calls the server itself: not a signed caller.
        serve_any_caller();
    }
    void TearDown() override { CoUninitialize(); }

    static std::string status_json() {
        const auto result = wscctl({L"status", L"--json"});
        EXPECT_EQ(result.exit_code, 0u) << result.output;
        return result.output;
    }
    // The antivirus's count of default-product requests in the status, or -1.
    static int default_product_requests() {
        const std::string json = status_json();
        std::smatch found;
        if (!std::regex_search(json, found, std::regex("\"default_product_requests\": (\\d+)")))
            return -1;
        return std::stoi(found[1].str());
    }
    static void script(const std::vector<std::wstring>& arguments) {
        std::vector<std::wstring> all{L"script"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const auto result = wscctl(all);
        ASSERT_EQ(result.exit_code, 0u) << result.output;
    }
};

TEST_F(IsvServerTest, RegisterUpdateAndUnregisterEachKind) {
    const auto av = make_instance<IWscAVStatus4>();
    const auto as = make_instance<IWscASStatus>();
    const auto fw = make_instance<IWscFWStatus>();
    ASSERT_TRUE(av && as && fw);
    EXPECT_EQ(av->Register(bstr(product_path), bstr(L"Orvik"), 0, 0), S_OK);
    EXPECT_EQ(as->Register(bstr(product_path), bstr(L"Orvik AS"), 0, 0), S_OK);
    EXPECT_EQ(fw->Register(bstr(product_path), bstr(L"Orvik FW"), 0, 0), S_OK);
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
    EXPECT_EQ(as->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_SNOOZED, FALSE), S_OK);
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF), S_OK);
    EXPECT_EQ(av->UpdateScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), S_OK);
    EXPECT_EQ(av->UpdateSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_ACTION_RECOMMENDED), S_OK);
    EXPECT_EQ(av->UpdateProtectionUpdateSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_ACTION_NEEDED), S_OK);

    const std::string json = status_json();
    EXPECT_NE(
        json.find(
            "\"kind\": \"av\", \"display_name\": \"Orvik\", \"path\": \"C:\\\\Program Files\\\\Orvik "
            "Software\\\\Orvik\\\\wsc_relay.exe\", \"interface\": \"IWscAVStatus4\", \"state\": \"on\", "
            "\"signatures\": \"up_to_date\", \"scan_substatus\": \"no_action\", \"settings_substatus\": "
            "\"action_recommended\", \"protection_update_substatus\": \"action_needed\""),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("\"kind\": \"as\", \"display_name\": \"Orvik AS\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"state\": \"snoozed\", \"signatures\": \"out_of_date\", \"scan_substatus\": null"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"kind\": \"fw\", \"display_name\": \"Orvik FW\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"state\": \"off\", \"signatures\": null"), std::string::npos) << json;

    EXPECT_EQ(as->Unregister(), S_OK);
    EXPECT_EQ(as->Unregister(), not_registered);
    EXPECT_EQ(as->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), not_registered);
    // The other kinds stay registered.
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF, TRUE), S_OK);
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), S_OK);
    EXPECT_EQ(status_json().find("\"kind\": \"as\""), std::string::npos);
}

TEST_F(IsvServerTest, CallsOfAnUnregisteredProductAnswerNotRegistered) {
    const auto av = make_instance<IWscAVStatus4>();
    const auto fw = make_instance<IWscFWStatus>();
    ASSERT_TRUE(av && fw);
    EXPECT_EQ(av->Unregister(), not_registered);
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), not_registered);
    EXPECT_EQ(av->UpdateScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), not_registered);
    EXPECT_EQ(av->UpdateSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), not_registered);
    EXPECT_EQ(av->UpdateProtectionUpdateSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), not_registered);
    EXPECT_EQ(av->MakeDefaultProductRequest(), not_registered);
    EXPECT_EQ(fw->Unregister(), not_registered);
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), not_registered);
    // A registration through one antivirus interface is the antivirus for all of them.
    EXPECT_EQ(register_product<IWscAVStatus>(product_path, L"Orvik"), S_OK);
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), not_registered);
}

TEST_F(IsvServerTest, InvalidArgumentsAreRefusedAndChangeNothing) {
    const auto av = make_instance<IWscAVStatus4>();
    ASSERT_TRUE(av);
    EXPECT_EQ(av->Register(bstr(product_path), bstr(L""), 0, 0), E_INVALIDARG);
    EXPECT_EQ(av->Register(bstr(product_path), nullptr, 0, 0), E_INVALIDARG);
    EXPECT_EQ(av->Unregister(), not_registered) << "a refused Register registered the product";
    ASSERT_EQ(av->Register(bstr(product_path), bstr(L"Orvik"), 0, 0), S_OK);
    ASSERT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_EXPIRED, FALSE), S_OK);
    EXPECT_EQ(av->UpdateStatus(static_cast<WSC_SECURITY_PRODUCT_STATE>(4), TRUE), E_INVALIDARG);
    EXPECT_EQ(av->UpdateStatus(static_cast<WSC_SECURITY_PRODUCT_STATE>(0xFFFFFFFF), TRUE), E_INVALIDARG);
    EXPECT_EQ(av->UpdateScanSubstatus(static_cast<WSC_SECURITY_PRODUCT_SUBSTATUS>(4)), E_INVALIDARG);
    EXPECT_EQ(av->UpdateSettingsSubstatus(static_cast<WSC_SECURITY_PRODUCT_SUBSTATUS>(7)), E_INVALIDARG);
    EXPECT_EQ(av->UpdateProtectionUpdateSubstatus(static_cast<WSC_SECURITY_PRODUCT_SUBSTATUS>(4)),
              E_INVALIDARG);
    EXPECT_EQ(av->IsDefaultProductEnforced(nullptr), E_POINTER);
    const std::string json = status_json();
    EXPECT_NE(json.find("\"state\": \"expired\", \"signatures\": \"out_of_date\", \"scan_substatus\": null, "
                        "\"settings_substatus\": null, \"protection_update_substatus\": null"),
              std::string::npos)
        << json;
}

TEST_F(IsvServerTest, InterfacesOfOneObjectAndTheUnusedSlots) {
    const auto av = make_instance<IWscAVStatus>();
    ASSERT_TRUE(av);
    ComPtr<IWscAVStatus3> av3;
    ComPtr<IWscFWStatus> fw;
    ComPtr<IClassFactory> not_offered;
    EXPECT_EQ(av.As(&av3), S_OK);
    EXPECT_EQ(av.As(&fw), S_OK);
    EXPECT_EQ(av.As(&not_offered), E_NOINTERFACE);
    EXPECT_EQ(av->InitiateOfflineCleaning(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(av3->NotifyUserForNearExpiration(3), E_NOTIMPL);
}

// A method of a COM object by its slot in the vtable (IUnknown takes slots 0 to 2).
template <class... Arguments>
HRESULT call_slot(IUnknown* object, int slot, Arguments... arguments) {
    using method = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Arguments...);
    void** const vtable = *reinterpret_cast<void***>(object);
    return reinterpret_cast<method>(vtable[slot])(object, arguments...);
}

// An instance of the server through an interface named by its identifier in text.
ComPtr<IUnknown> instance_of(const wchar_t* clsid_text, const wchar_t* iid_text) {
    CLSID clsid{};
    IID iid{};
    EXPECT_EQ(CLSIDFromString(clsid_text, &clsid), S_OK);
    EXPECT_EQ(IIDFromString(iid_text, &iid), S_OK);
    ComPtr<IUnknown> instance;
    const HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                            reinterpret_cast<void**>(instance.GetAddressOf()));
    EXPECT_EQ(result, S_OK) << "CoCreateInstance " << narrow(iid_text);
    return instance;
}

// The calls of the journal, without time, process and thread.
std::vector<std::string> journal_calls() {
    const auto result = wscctl({L"journal"});
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    std::vector<std::string> calls;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t at = 0;
        for (int field = 0; field < 3 && at != std::string::npos; ++field)
            at = line.find(' ', at + 1);
        if (at != std::string::npos)
            calls.push_back(line.substr(at + 1));
    }
    return calls;
}

// Every slot a product calls, through the interface identifiers and slot numbers of Security Center's own
// interfaces, written out here rather than taken from the shared declarations: a wrong slot or identifier
// there would make these calls land on other methods or fail.
TEST_F(IsvServerTest, EverySlotAProductCallsAnswersThroughTheInterfacesIdentifiers) {
    const wchar_t* const clsid = L"{F2102C37-90C3-450C-B3F6-92BE1693BDF2}";
    const auto av = instance_of(clsid, L"{3901A765-AB91-4BA9-A553-5B8538DEB840}");
    const auto av3 = instance_of(clsid, L"{CF007CA2-F5E3-11E5-9CE9-5E5517507C66}");
    const auto av4 = instance_of(clsid, L"{4DCBAFAC-29BA-46B1-80FC-B8BDE3C0AE4D}");
    const auto as = instance_of(clsid, L"{024E9756-BA6C-4AD1-8321-87BAE78FD0E3}");
    const auto fw = instance_of(clsid, L"{9B8F6C6E-8A4A-4891-AF63-1A2F50924040}");
    ASSERT_TRUE(av && av3 && av4 && as && fw);
    const bstr path(product_path), name(L"Orvik");
    const DWORD zero = 0;
    BOOL enforced = TRUE;

    EXPECT_EQ(call_slot(av.Get(), 3, static_cast<BSTR>(path), static_cast<BSTR>(name), zero, zero), S_OK);
    EXPECT_EQ(call_slot(av.Get(), 5, DWORD{1}, DWORD{0}), S_OK);
    EXPECT_EQ(call_slot(av.Get(), 4), S_OK);
    EXPECT_EQ(call_slot(av4.Get(), 3, static_cast<BSTR>(path), static_cast<BSTR>(name), zero, zero), S_OK);
    EXPECT_EQ(call_slot(av4.Get(), 5, DWORD{2}, DWORD{1}), S_OK);
    EXPECT_EQ(call_slot(av4.Get(), 10, DWORD{1}), S_OK);
    EXPECT_EQ(call_slot(av4.Get(), 11, DWORD{2}), S_OK);
    EXPECT_EQ(call_slot(av4.Get(), 12, DWORD{3}), S_OK);
    EXPECT_EQ(call_slot(av3.Get(), 9, &enforced), S_OK);
    EXPECT_EQ(call_slot(av3.Get(), 8), S_OK);
    EXPECT_EQ(call_slot(as.Get(), 3, static_cast<BSTR>(path), static_cast<BSTR>(name), zero, zero), S_OK);
    EXPECT_EQ(call_slot(as.Get(), 5, DWORD{0}, DWORD{1}), S_OK);
    EXPECT_EQ(call_slot(as.Get(), 4), S_OK);
    EXPECT_EQ(call_slot(fw.Get(), 3, static_cast<BSTR>(path), static_cast<BSTR>(name), zero, zero), S_OK);
    EXPECT_EQ(call_slot(fw.Get(), 5, DWORD{1}), S_OK);
    EXPECT_EQ(call_slot(fw.Get(), 4), S_OK);
    EXPECT_FALSE(enforced);

    const std::string registered =
        "(path=\"C:\\\\Program Files\\\\Orvik Software\\\\Orvik\\\\wsc_relay.exe\", "
        "name=\"Orvik\", 0, 0) = 0x00000000";
    EXPECT_EQ(
        journal_calls(),
        (std::vector<std::string>{
            "IWscAVStatus.Register" + registered,
            "IWscAVStatus.UpdateStatus(state=1, signatures=0) = 0x00000000",
            "IWscAVStatus.Unregister() = 0x00000000", "IWscAVStatus4.Register" + registered,
            "IWscAVStatus4.UpdateStatus(state=2, signatures=1) = 0x00000000",
            "IWscAVStatus4.UpdateScanSubstatus(status=1) = 0x00000000",
            "IWscAVStatus4.UpdateSettingsSubstatus(status=2) = 0x00000000",
            "IWscAVStatus4.UpdateProtectionUpdateSubstatus(status=3) = 0x00000000",
            "IWscAVStatus3.IsDefaultProductEnforced(out enforced=0) = 0x00000000",
            "IWscAVStatus3.MakeDefaultProductRequest() = 0x00000000", "IWscASStatus.Register" + registered,
            "IWscASStatus.UpdateStatus(state=0, signatures=1) = 0x00000000",
            "IWscASStatus.Unregister() = 0x00000000", "IWscFWStatus.Register" + registered,
            "IWscFWStatus.UpdateStatus(state=1) = 0x00000000", "IWscFWStatus.Unregister() = 0x00000000"}));
}

TEST_F(IsvServerTest, DefaultProductEnforcedAnswersTheConfiguredValueAndRequestsAreCounted) {
    const auto av = make_instance<IWscAVStatus3>();
    ASSERT_TRUE(av);
    BOOL enforced = TRUE;
    EXPECT_EQ(av->IsDefaultProductEnforced(&enforced), S_OK);
    EXPECT_FALSE(enforced);
    script({L"enforced", L"yes"});
    EXPECT_EQ(av->IsDefaultProductEnforced(&enforced), S_OK);
    EXPECT_TRUE(enforced);
    ASSERT_EQ(register_product<IWscAVStatus4>(product_path, L"Orvik"), S_OK);
    EXPECT_EQ(av->MakeDefaultProductRequest(), S_OK);
    EXPECT_EQ(av->MakeDefaultProductRequest(), S_OK);
    const std::string json = status_json();
    EXPECT_NE(json.find("\"default_product_enforced\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"default_product_requests\": 2"), std::string::npos) << json;
    script({L"enforced", L"no"});
    EXPECT_EQ(av->IsDefaultProductEnforced(&enforced), S_OK);
    EXPECT_FALSE(enforced);
}

TEST_F(IsvServerTest, PendingScriptAnswersEPendingExactlyNTimes) {
    script({L"Register", L"pending", L"3"});
    const auto fw = make_instance<IWscFWStatus>();
    ASSERT_TRUE(fw);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fw->Register(bstr(product_path), bstr(L"Orvik"), 0, 0), E_PENDING) << "call " << i;
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), not_registered)
        << "a pending Register registered";
    EXPECT_EQ(fw->Register(bstr(product_path), bstr(L"Orvik"), 0, 0), S_OK);
    EXPECT_EQ(fw->Register(bstr(product_path), bstr(L"Orvik"), 0, 0), S_OK);
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), S_OK);
}

TEST_F(IsvServerTest, FailureScriptAnswersTheHresultNTimesAfterThePendingOnes) {
    ASSERT_EQ(register_product<IWscAVStatus4>(product_path, L"Orvik"), S_OK);
    script({L"UpdateStatus", L"fail", L"2", L"0x80004005"});
    script({L"IWscAVStatus4.UpdateStatus", L"pending", L"1"});
    const auto av4 = make_instance<IWscAVStatus4>();
    const auto av = make_instance<IWscAVStatus>();
    ASSERT_TRUE(av4 && av);
    // The interface's own script first, then the method's, shared by every interface.
    EXPECT_EQ(av4->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), E_PENDING);
    EXPECT_EQ(av4->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), E_FAIL);
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), E_FAIL);
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF, TRUE), S_OK);
    EXPECT_EQ(av4->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_SNOOZED, TRUE), S_OK);
    EXPECT_NE(status_json().find("\"state\": \"snoozed\""), std::string::npos);
    // Other methods are untouched.
    script({L"UpdateSettingsSubstatus", L"fail", L"1", L"-2147024891"});
    EXPECT_EQ(av4->UpdateScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), S_OK);
    EXPECT_EQ(av4->UpdateSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), E_ACCESSDENIED);
    EXPECT_EQ(av4->UpdateSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), S_OK);
}

TEST_F(IsvServerTest, DelayScriptSlowsOnlyItsTarget) {
    ASSERT_EQ(register_product<IWscFWStatus>(product_path, L"Orvik"), S_OK);
    ASSERT_EQ(register_product<IWscAVStatus>(product_path, L"Orvik"), S_OK);
    script({L"IWscFWStatus.UpdateStatus", L"delay", L"400"});
    const auto fw = make_instance<IWscFWStatus>();
    const auto av = make_instance<IWscAVStatus>();
    ASSERT_TRUE(fw && av);
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), S_OK);
    const auto delayed = clock::now() - start;
    EXPECT_GE(delayed, std::chrono::milliseconds(400));
    start = clock::now();
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
    EXPECT_LT(clock::now() - start, std::chrono::milliseconds(400));
    script({L"IWscFWStatus.UpdateStatus", L"delay", L"0"});
    start = clock::now();
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), S_OK);
    EXPECT_LT(clock::now() - start, std::chrono::milliseconds(400));
}

TEST_F(IsvServerTest, ForgottenRegistrationAnswersNotRegistered) {
    ASSERT_EQ(register_product<IWscASStatus>(product_path, L"Orvik"), S_OK);
    const auto as = make_instance<IWscASStatus>();
    ASSERT_TRUE(as);
    ASSERT_EQ(as->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
    script({L"forget", L"as"});
    EXPECT_EQ(as->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), not_registered);
    EXPECT_EQ(as->Register(bstr(product_path), bstr(L"Orvik"), 0, 0), S_OK);
    EXPECT_EQ(as->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
}

TEST_F(IsvServerTest, StoppedServiceAnswersServerUnavailableUntilStartedAgain) {
    ASSERT_EQ(register_product<IWscAVStatus4>(product_path, L"Orvik"), S_OK);
    script({L"UpdateStatus", L"pending", L"1"});
    auto result = wscctl({L"service", L"stop"});
    ASSERT_EQ(result.exit_code, 0u) << result.output;
    const auto av = make_instance<IWscAVStatus4>();
    ASSERT_TRUE(av) << "the class must be creatable while the service is stopped";
    BOOL enforced = FALSE;
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), server_unavailable);
    EXPECT_EQ(av->Register(bstr(product_path), bstr(L"Other"), 0, 0), server_unavailable);
    EXPECT_EQ(av->Unregister(), server_unavailable);
    EXPECT_EQ(av->IsDefaultProductEnforced(&enforced), server_unavailable);
    EXPECT_EQ(av->UpdateScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), server_unavailable);

    result = wscctl({L"service", L"start"});
    ASSERT_EQ(result.exit_code, 0u) << result.output;
    // Calls answered while stopped used up no script.
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), E_PENDING);
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
    EXPECT_NE(status_json().find("\"display_name\": \"Orvik\""), std::string::npos);
}

// Security Center keeps a record per product and kind, side by side: a product is the image of the process
// that registers, and its calls act on its own record only. isv_client.exe stands for another product.
TEST_F(IsvServerTest, EachProductKeepsARecordOfItsOwn) {
    const std::wstring client = bin_folder() + L"isv_client.exe";
    const auto other = [&](const wchar_t* name) {
        return run_process(client,
                           std::wstring(L"isv_client register fw \"C:\\Other\\fw.exe\" \"") + name + L"\"");
    };
    ASSERT_EQ(other(L"Other firewall").exit_code, 0u);
    const auto fw = make_instance<IWscFWStatus>();
    ASSERT_TRUE(fw);
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_SNOOZED), not_registered)
        << "reported into another product's record";
    ASSERT_EQ(fw->Register(bstr(product_path), bstr(L"Orvik FW"), 0, 0), S_OK);
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_SNOOZED), S_OK);

    // One record each: the other product's as it registered, this one's with its report.
    struct record {
        std::string name, state, guid, image;  // the image as JSON writes it
    };
    const auto records = [] {
        std::vector<record> found;
        const std::string json = status_json();
        const std::regex pattern(
            "\\{\"kind\": \"fw\", \"display_name\": \"([^\"]*)\".*?\"state\": (null|\"[a-z]+\").*?"
            "\"instance_guid\": \"(\\{[0-9A-F-]{36}\\})\", \"reporting_image\": \"([^\"]*)\"\\}");
        for (auto it = std::sregex_iterator(json.begin(), json.end(), pattern); it != std::sregex_iterator();
             ++it)
            found.push_back({(*it)[1].str(), (*it)[2].str(), (*it)[3].str(), (*it)[4].str()});
        return found;
    };
    const auto as_json = [](const std::wstring& path) {
        return std::regex_replace(narrow(path), std::regex("\\\\"), "\\\\");
    };
    wchar_t image[MAX_PATH];
    GetModuleFileNameW(nullptr, image, MAX_PATH);
    std::vector<record> both = records();
    ASSERT_EQ(both.size(), 2u) << status_json();
    EXPECT_EQ(both[0].name + " " + both[0].state + " " + both[0].image,
              "Other firewall null " + as_json(client));
    EXPECT_EQ(both[1].name + " " + both[1].state + " " + both[1].image,
              "Orvik FW \"snoozed\" " + as_json(image));
    const std::string other_guid = both[0].guid;
    EXPECT_NE(other_guid, both[1].guid);

    // The other product registering again replaces its own record and keeps its GUID.
    ASSERT_EQ(other(L"Other firewall 2").exit_code, 0u);
    both = records();
    ASSERT_EQ(both.size(), 2u) << status_json();
    EXPECT_EQ(both[0].name, "Other firewall 2");
    EXPECT_EQ(both[0].guid, other_guid);

    // Unregistering ends this product's record only.
    EXPECT_EQ(fw->Unregister(), S_OK);
    EXPECT_EQ(fw->Unregister(), not_registered);
    both = records();
    ASSERT_EQ(both.size(), 1u) << status_json();
    EXPECT_EQ(both[0].name, "Other firewall 2");
}

// Registering again without a change, and reports that repeat what is shown, change nothing Security
// Center shows: the record's last change stays.
TEST_F(IsvServerTest, IdenticalWritesLeaveTheLastChange) {
    const auto av = make_instance<IWscAVStatus4>();
    ASSERT_TRUE(av);
    ASSERT_EQ(av->Register(bstr(product_path), bstr(L"Orvik"), 0, 0), S_OK);
    ASSERT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
    ASSERT_EQ(av->UpdateScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), S_OK);
    const auto last_change = [] {
        std::smatch found;
        const std::string json = status_json();
        return std::regex_search(json, found, std::regex("\"last_change\": \"([^\"]+)\"")) ? found[1].str()
                                                                                           : std::string();
    };
    const std::string before = last_change();
    ASSERT_FALSE(before.empty());
    Sleep(20);  // a change now would show a later time
    EXPECT_EQ(av->Register(bstr(product_path), bstr(L"Orvik"), 0, 0), S_OK);
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE), S_OK);
    EXPECT_EQ(av->UpdateScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), S_OK);
    EXPECT_EQ(av->MakeDefaultProductRequest(), S_OK);
    EXPECT_EQ(last_change(), before);
    const struct {
        const char* what;
        std::function<HRESULT()> call;
    } changes[] = {
        {"state", [&] { return av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF, TRUE); }},
        {"signatures", [&] { return av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF, FALSE); }},
        {"substatus", [&] { return av->UpdateScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_ACTION_NEEDED); }},
        {"name", [&] { return av->Register(bstr(product_path), bstr(L"Orvik 2"), 0, 0); }},
        {"path", [&] { return av->Register(bstr(L"C:\\Other\\av.exe"), bstr(L"Orvik 2"), 0, 0); }},
    };
    std::string previous = before;
    for (const auto& change : changes) {
        Sleep(20);
        EXPECT_EQ(change.call(), S_OK) << change.what;
        const std::string now = last_change();
        EXPECT_GT(now, previous) << change.what << " left the last change";
        previous = now;
    }
}

TEST_F(IsvServerTest, TwoThreadsUpdatingAtOnceLoseNothing) {
    ASSERT_EQ(register_product<IWscAVStatus4>(product_path, L"Orvik"), S_OK);
    ASSERT_EQ(register_product<IWscASStatus>(product_path, L"Orvik"), S_OK);
    constexpr int requests = 200;
    std::atomic<int> failures{0};
    std::atomic<HRESULT> failure{S_OK};
    auto worker = [&](bool antivirus) {
        for (int i = 0; i < requests; ++i) {
            const auto av = make_instance<IWscAVStatus4>();
            const auto as = make_instance<IWscASStatus>();
            const auto state =
                i + 1 == requests ? WSC_SECURITY_PRODUCT_STATE_SNOOZED : WSC_SECURITY_PRODUCT_STATE_OFF;
            for (const HRESULT result : {av ? av->MakeDefaultProductRequest() : E_NOINTERFACE,
                                         antivirus ? (av ? av->UpdateStatus(state, TRUE) : E_NOINTERFACE)
                                                   : (as ? as->UpdateStatus(state, FALSE) : E_NOINTERFACE)}) {
                if (FAILED(result)) {
                    ++failures;
                    failure = result;
                }
            }
        }
    };
    std::thread a(worker, true), b(worker, false);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0) << "last failure 0x" << std::hex << failure.load();
    EXPECT_EQ(default_product_requests(), 2 * requests);
    const std::string json = status_json();
    EXPECT_NE(json.find("\"state\": \"snoozed\", \"signatures\": \"up_to_date\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"state\": \"snoozed\", \"signatures\": \"out_of_date\""), std::string::npos)
        << json;
}

// Several processes of one product (isv_client.exe, which registers first) call at once.
TEST_F(IsvServerTest, ProcessesUpdatingAtOnceLoseNothing) {
    const std::wstring client = bin_folder() + L"isv_client.exe";
    ASSERT_EQ(run_process(client, L"isv_client register av \"C:\\Other\\av.exe\" Other").exit_code, 0u);
    script({L"UpdateStatus", L"pending", L"30"});
    std::vector<wsc_test::process_result> defaults(3), updates(3);
    std::vector<std::thread> processes;
    for (int i = 0; i < 3; ++i) {
        processes.emplace_back([&, i] { defaults[i] = run_process(client, L"isv_client make_default 150"); });
        processes.emplace_back([&, i] { updates[i] = run_process(client, L"isv_client update_status 20"); });
    }
    for (auto& process : processes)
        process.join();
    int pending = 0, ok = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(defaults[i].exit_code, 0u) << "failed requests in process " << i;
        int p = 0, k = 0, other = -1;
        ASSERT_EQ(std::sscanf(updates[i].output.c_str(), "pending=%d ok=%d other=%d", &p, &k, &other), 3)
            << updates[i].output;
        EXPECT_EQ(other, 0) << updates[i].output;
        pending += p;
        ok += k;
    }
    // Each scripted E_PENDING is given exactly once, whichever process asks.
    EXPECT_EQ(pending, 30);
    EXPECT_EQ(ok, 30);
    EXPECT_EQ(default_product_requests(), 450);
}

}  // namespace

// With the caller check on (as after a reset), the registration and the reports of state are refused to
// a process image without FORCE_INTEGRITY, such as this test's: access denied, journaled with why, and
// nothing stored. The default-product calls are not checked.
TEST_F(IsvServerTest, CallerCheckRefusesAnImageWithoutTheIntegrityFlag) {
    ASSERT_EQ(register_product<IWscAVStatus4>(product_path, L"Orvik"), S_OK);
    script({L"caller-check", L"on"});
    wscctl_ok({L"journal", L"--clear"});
    const auto av = make_instance<IWscAVStatus4>();
    const auto fw = make_instance<IWscFWStatus>();
    ASSERT_TRUE(av && fw);
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF, FALSE), E_ACCESSDENIED);
    EXPECT_EQ(av->UpdateScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), E_ACCESSDENIED);
    EXPECT_EQ(av->UpdateSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), E_ACCESSDENIED);
    EXPECT_EQ(av->UpdateProtectionUpdateSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION), E_ACCESSDENIED);
    EXPECT_EQ(fw->Register(bstr(product_path), bstr(L"Orvik FW"), 0, 0), E_ACCESSDENIED);
    EXPECT_EQ(fw->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON), E_ACCESSDENIED);
    EXPECT_EQ(av->Unregister(), E_ACCESSDENIED);
    BOOL enforced = TRUE;
    EXPECT_EQ(av->IsDefaultProductEnforced(&enforced), S_OK);
    EXPECT_EQ(av->MakeDefaultProductRequest(), S_OK);

    wchar_t image[MAX_PATH];
    GetModuleFileNameW(nullptr, image, MAX_PATH);
    const std::string refused =
        " = 0x80070005 refused: " + narrow(image) + ": not linked with FORCE_INTEGRITY";
    const std::vector<std::string> calls = journal_calls("IWsc");
    ASSERT_EQ(calls.size(), 9u);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_NE(calls[i].find(refused), std::string::npos) << calls[i];
    EXPECT_EQ(calls[7], "IWscAVStatus4.IsDefaultProductEnforced(out enforced=0) = 0x00000000");
    EXPECT_EQ(calls[8], "IWscAVStatus4.MakeDefaultProductRequest() = 0x00000000");
    const std::string journal = wscctl_ok({L"journal", L"--json"});
    EXPECT_NE(journal.find("\"result\": \"0x80070005\", \"refused\": \""), std::string::npos) << journal;

    // The antivirus stays registered as it was and no firewall came.
    const std::string json = status_json();
    EXPECT_NE(json.find("\"kind\": \"av\", \"display_name\": \"Orvik\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"state\": null, \"signatures\": null, \"scan_substatus\": null"), std::string::npos)
        << json;
    EXPECT_EQ(json.find("\"kind\": \"fw\""), std::string::npos) << json;

    script({L"caller-check", L"off"});
    EXPECT_EQ(av->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_OFF, FALSE), S_OK);
    EXPECT_NE(wscctl_ok({L"script", L"show"}).find("Caller check: off"), std::string::npos);
}

// An image that carries the flag but whose signature or signer is not trusted is refused, and nothing is
// registered: isv_client is linked with the integrity flag and left unsigned; its copies are signed by a
// certificate whose root the prefix does not trust, with the root in the signature or without it. A
// reset turns the check on again.
TEST_F(IsvServerTest, CallerCheckRefusesAnImageWithoutATrustedSignature) {
    struct row {
        const wchar_t* folder;
        const char* reason;
    };
    const row rows[] = {
        {L"", "signature does not verify (WinVerifyTrust 0x800B0100)"},
        {L"untrusted-root\\", "signer not trusted (certificate chain 0x800B0109)"},
        {L"no-root\\", "signer not trusted (certificate chain 0x800B010A)"},
    };
    for (const row& r : rows) {
        const std::wstring client = bin_folder() + r.folder + L"isv_client.exe";
        SCOPED_TRACE(narrow(client));
        reset_security_center();
        const auto registered =
            run_process(client, L"isv_client register av \"C:\\Other\\av.exe\" \"Other\"");
        EXPECT_EQ(registered.exit_code, static_cast<DWORD>(E_ACCESSDENIED)) << registered.output;
        const std::vector<std::string> calls = journal_calls("IWscAVStatus");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find("= 0x80070005 refused: " + narrow(client) + ": " + r.reason),
                  std::string::npos)
            << calls[0];
        EXPECT_EQ(status_json().find("\"kind\": \"av\""), std::string::npos);
    }
}
