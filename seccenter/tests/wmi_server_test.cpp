// The stand-in's WMI locator (CLSID_WbemLocator of the prefix), called through COM as a product calls it:
// the Security Center namespace of the Windows version, its classes, Put and the instances with their
// types, object paths, reference counts, and the other namespaces answered by Wine's own WMI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wbemcli.h>

#include <cstring>
#include <string>

#include "standin.h"

namespace {

using namespace seccenter_test;
using Microsoft::WRL::ComPtr;
using ::testing::HasSubstr;
using ::testing::Not;

#if WSC_WMI_MAJOR < 6
// WSC_WMI_MAJOR swaps the two names: the fixture connects to present, and absent has to be
// refused.
constexpr const wchar_t* present = L"root\\SecurityCenter";
constexpr const wchar_t* absent = L"root\\SecurityCenter2";
#else
constexpr const wchar_t* present = L"root\\SecurityCenter2";
constexpr const wchar_t* absent = L"root\\SecurityCenter";
#endif
constexpr const wchar_t* key = L"{11111111-2222-3333-4444-555555555555}";

// WMI's codes are an unsigned enumeration; the methods answer them as HRESULTs.
constexpr HRESULT wbem(WBEMSTATUS status) {
    // WBEM_E_NOT_FOUND, 0x80041002, becomes a negative HRESULT this way, so EXPECT_EQ compares two
    // values of the same signed type.
    return static_cast<HRESULT>(status);
}

ComPtr<IWbemLocator> make_locator() {
    ComPtr<IWbemLocator> locator;
    // The check below is EXPECT, since ASSERT cannot be used in a function that returns a value.
    // On failure the pointer comes back empty and callers have to test it.
    const HRESULT result =
        CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                         reinterpret_cast<void**>(locator.GetAddressOf()));
    EXPECT_EQ(result, S_OK);
    return locator;
}

// ReleaseAndGetAddressOf drops whatever services held before the call, so a pointer can be reused
// for several connects. The locator is released on return, while the services pointer lives on.
HRESULT connect(const wchar_t* name_space, ComPtr<IWbemServices>& services) {
    const auto locator = make_locator();
    return locator ? locator->ConnectServer(bstr(name_space), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                            services.ReleaseAndGetAddressOf())
                   : E_FAIL;
}

HRESULT get_class(IWbemServices* services, const wchar_t* name, ComPtr<IWbemClassObject>& object) {
    // Asks for the class definition by its bare name. Instances are then made from it with
    // SpawnInstance.
    return services->GetObject(bstr(name), 0, nullptr, object.ReleaseAndGetAddressOf(), nullptr);
}

// The VARIANT owns the allocated string until VariantClear frees it, which has to wait until Put
// has returned. Type 0 leaves the type to the property's declaration.
HRESULT put_text(IWbemClassObject* object, const wchar_t* name, const wchar_t* text) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    const HRESULT result = object->Put(name, 0, &value, 0);
    VariantClear(&value);
    return result;
}

// A VT_BOOL value owns no memory, so no VariantClear is needed. A type other than 0 is passed on
// to Put, which lets a test contradict the declared type.
HRESULT put_flag(IWbemClassObject* object, const wchar_t* name, VARIANT_BOOL flag, CIMTYPE type = 0) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = flag;
    return object->Put(name, 0, &value, type);
}

// The exit code is checked with EXPECT, so the output is returned even after a failure and the
// caller's own checks still run.
std::string status(bool json) {
    const auto result = json ? wscctl({L"status", L"--json"}) : wscctl({L"status"});
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    return result.output;
}

// Each test starts from an emptied Security Center and a fresh connection to the present
// namespace.
class WmiServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        // Emptying the journal and the stored instances here lets tests search the whole output
        // without meeting calls or instances of an earlier test.
        reset_security_center();
        ASSERT_EQ(connect(present, services_), S_OK);
    }
    void TearDown() override {
        // The member outlives TearDown, so its interface has to be released by hand while COM is
        // still initialized.
        services_.Reset();
        CoUninitialize();
    }

    // A firewall instance with the key and the flag set.
    ComPtr<IWbemClassObject> firewall_instance(const wchar_t* instance_key, VARIANT_BOOL enabled) {
        // Spawns from the FirewallProduct class and fills in two properties. Nothing is stored
        // until the caller hands the result to PutInstance. The pointer is empty when the class
        // cannot be had or spawning fails.
        ComPtr<IWbemClassObject> class_object, instance;
        EXPECT_EQ(get_class(services_.Get(), L"FirewallProduct", class_object), S_OK);
        if (!class_object || class_object->SpawnInstance(0, &instance) != S_OK)
            return {};
        EXPECT_EQ(put_text(instance.Get(), L"instanceGuid", instance_key), S_OK);
        EXPECT_EQ(put_flag(instance.Get(), L"enabled", enabled), S_OK);
        return instance;
    }

    // Connected to present by SetUp. The reference count test relies on this being the only
    // reference when the test body starts.
    ComPtr<IWbemServices> services_;
};

TEST_F(WmiServerTest, NamespacesAndClassesAsWindowsHasThem) {
    ComPtr<IWbemServices> other;
    EXPECT_EQ(connect(absent, other), wbem(WBEM_E_INVALID_NAMESPACE));
    EXPECT_FALSE(other);
    // present + 5 skips the five characters of "root\", so root\SecurityCenter2 becomes
    // \\.\ROOT\SecurityCenter2.
    const std::wstring spelled = std::wstring(L"\\\\.\\ROOT\\") + (present + 5);
    EXPECT_EQ(connect(spelled.c_str(), other), S_OK)
        << "the server part and the letter case count for nothing";

    struct class_case {
        const wchar_t* path;
        HRESULT expected;
    };
    // AntiSpywareProduct exists only from major version 6 on. Win32_OperatingSystem is a
    // well-formed name that this namespace does not have, while the blank in "Anti Virus" already
    // makes the path invalid, hence the different code.
    const class_case cases[] = {
        {L"AntiVirusProduct", S_OK},
        {L"FirewallProduct", S_OK},
        {L"AntiSpywareProduct", WSC_WMI_MAJOR < 6 ? wbem(WBEM_E_INVALID_CLASS) : S_OK},
        {L"Win32_OperatingSystem", wbem(WBEM_E_INVALID_CLASS)},
        {L"Anti Virus", wbem(WBEM_E_INVALID_OBJECT_PATH)},
    };
    for (const class_case& c : cases) {
        ComPtr<IWbemClassObject> object;
        EXPECT_EQ(get_class(services_.Get(), c.path, object), c.expected) << narrow(c.path);
        // The out pointer has to agree with the code: set on S_OK, empty on every refusal.
        EXPECT_EQ(static_cast<bool>(object), c.expected == S_OK) << narrow(c.path);
    }
}

TEST_F(WmiServerTest, PutTakesDeclaredPropertiesOfTheirType) {
    ComPtr<IWbemClassObject> class_object, instance;
    ASSERT_EQ(get_class(services_.Get(), L"AntiVirusProduct", class_object), S_OK);
    ASSERT_EQ(class_object->SpawnInstance(0, &instance), S_OK);
    EXPECT_EQ(put_flag(instance.Get(), L"onAccessScanningEnabled", VARIANT_TRUE), S_OK);
    // Properties are looked up per class: enabled is accepted on a FirewallProduct instance but is
    // unknown to AntiVirusProduct.
    EXPECT_EQ(put_flag(instance.Get(), L"productEnabled", VARIANT_TRUE), wbem(WBEM_E_NOT_FOUND));
    EXPECT_EQ(put_flag(instance.Get(), L"enabled", VARIANT_TRUE), wbem(WBEM_E_NOT_FOUND));
    // Here the names are declared and only the types clash. Nothing is converted, not even the
    // text "true" to a flag.
    EXPECT_EQ(put_flag(instance.Get(), L"displayName", VARIANT_TRUE), wbem(WBEM_E_TYPE_MISMATCH));
    EXPECT_EQ(put_text(instance.Get(), L"productUptoDate", L"true"), wbem(WBEM_E_TYPE_MISMATCH));
    // The value itself fits the property, but the explicit CIM_SINT32 contradicts its declaration,
    // so the type argument is checked as well.
    EXPECT_EQ(put_flag(instance.Get(), L"productUptoDate", VARIANT_TRUE, CIM_SINT32),
              wbem(WBEM_E_TYPE_MISMATCH));
    // The integer 1 is not taken for a flag either. It goes through Put directly because the
    // helpers build only VT_BSTR and VT_BOOL values.
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 1;
    EXPECT_EQ(instance->Put(L"productUptoDate", 0, &number, 0), wbem(WBEM_E_TYPE_MISMATCH));
    // A class spawns instances; an instance does not, and the class keeps no values.
    ComPtr<IWbemClassObject> spawned;
    EXPECT_EQ(instance->SpawnInstance(0, &spawned), wbem(WBEM_E_INVALID_OPERATION));
    EXPECT_EQ(put_flag(class_object.Get(), L"productUptoDate", VARIANT_TRUE), wbem(WBEM_E_NOT_SUPPORTED));
    const std::string journal = wscctl({L"journal"}).output;
    // Refused calls are journaled too, with their arguments and code. VARIANT_TRUE shows as -1,
    // 0x80041002 is WBEM_E_NOT_FOUND and 0x80041005 is WBEM_E_TYPE_MISMATCH.
    EXPECT_THAT(journal, HasSubstr("IWbemClassObject.Put(class=AntiVirusProduct, name=\"productEnabled\", "
                                   "value=VT_BOOL -1, type=0, flags=0) = 0x80041002"));
    EXPECT_THAT(journal, HasSubstr("name=\"productUptoDate\", value=VT_I4 1, type=0, flags=0) = 0x80041005"));
}

TEST_F(WmiServerTest, InstancesKeepEachPropertysTypeAndValue) {
    const auto instance = firewall_instance(key, VARIANT_FALSE);
    ASSERT_TRUE(instance);
    // The tab and the quotes are there for the JSON check below, which expects them escaped as \t
    // and \".
    ASSERT_EQ(put_text(instance.Get(), L"displayName", L"Tab\there \"quoted\""), S_OK);
    ASSERT_EQ(services_->PutInstance(instance.Get(), 0, nullptr, nullptr), S_OK);
    // The same object was stored one call earlier, so a create-only put has to fail and leave the
    // stored instance as it is.
    EXPECT_EQ(services_->PutInstance(instance.Get(), WBEM_FLAG_CREATE_ONLY, nullptr, nullptr),
              wbem(WBEM_E_ALREADY_EXISTS));
    const std::string json = status(true);
    EXPECT_THAT(json,
                HasSubstr("\"class\": \"FirewallProduct\", \"instance_guid\": \"" + narrow(key) + "\""));
    // The expected list follows the order of the puts: instanceGuid and enabled from
    // firewall_instance, then displayName. VARIANT_FALSE shows as the number 0.
    EXPECT_THAT(
        json,
        HasSubstr("\"properties\": [{\"name\": \"instanceGuid\", \"type\": \"VT_BSTR\", \"value\": \"" +
                  narrow(key) +
                  "\"}, {\"name\": \"enabled\", \"type\": \"VT_BOOL\", \"value\": 0}, {\"name\": "
                  "\"displayName\", \"type\": \"VT_BSTR\", \"value\": \"Tab\\there \\\"quoted\\\"\"}]"));
    const std::string table = status(false);
    EXPECT_THAT(table, HasSubstr("\nWMI instances:\n" + narrow(present) + " FirewallProduct.instanceGuid=\"" +
                                 narrow(key) + "\" (last change "));
    // Names are padded to the longest one plus two blanks: instanceGuid has 12 characters, so
    // enabled with 7 is followed by 7 blanks.
    EXPECT_THAT(table, HasSubstr("  enabled       VT_BOOL  0\n"));

    // Replaced whole by the next PutInstance of the same key, in another letter case.
    std::wstring lower = key;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(towlower(c));
    // The temporary ComPtr lives until the end of the full expression, so the raw pointer from
    // Get() stays valid during the call.
    ASSERT_EQ(services_->PutInstance(firewall_instance(lower.c_str(), VARIANT_TRUE).Get(),
                                     WBEM_FLAG_UPDATE_ONLY, nullptr, nullptr),
              S_OK);
    // The new instance was given only instanceGuid and enabled, so a displayName in the output
    // could only be left over from the earlier one.
    EXPECT_THAT(status(true), Not(HasSubstr("displayName")));
    EXPECT_THAT(status(true), HasSubstr("{\"name\": \"enabled\", \"type\": \"VT_BOOL\", \"value\": -1}"));

    // An instance without its key, a class and a missing one to update are refused.
    ComPtr<IWbemClassObject> class_object, keyless;
    ASSERT_EQ(get_class(services_.Get(), L"FirewallProduct", class_object), S_OK);
    ASSERT_EQ(class_object->SpawnInstance(0, &keyless), S_OK);
    EXPECT_EQ(services_->PutInstance(keyless.Get(), 0, nullptr, nullptr), wbem(WBEM_E_ILLEGAL_NULL));
    EXPECT_EQ(services_->PutInstance(class_object.Get(), 0, nullptr, nullptr),
              wbem(WBEM_E_INVALID_OPERATION));
    // The instance is complete, but no stored one has the key {other}, and update-only must not
    // create it.
    EXPECT_EQ(services_->PutInstance(firewall_instance(L"{other}", VARIANT_TRUE).Get(), WBEM_FLAG_UPDATE_ONLY,
                                     nullptr, nullptr),
              wbem(WBEM_E_NOT_FOUND));
    EXPECT_EQ(services_->PutInstance(nullptr, 0, nullptr, nullptr), wbem(WBEM_E_INVALID_PARAMETER));
}

// XP's classes carry the MD5 hashes of the interface's programs as uint8 arrays: a byte array is put,
// kept and read back byte for byte.
TEST_F(WmiServerTest, AnMd5HashIsAByteArrayThatReadsBack) {
    const auto instance = firewall_instance(key, VARIANT_TRUE);
    ASSERT_TRUE(instance);
    const unsigned char hash[16] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0x10, 0xab, 0xcd,
                                    0xef, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x9a};
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = SafeArrayCreateVector(VT_UI1, 0, sizeof hash);
    ASSERT_TRUE(value.parray);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(value.parray, &data), S_OK);
    std::memcpy(data, hash, sizeof hash);
    SafeArrayUnaccessData(value.parray);
    EXPECT_EQ(instance->Put(L"enableUIMd5Hash", 0, &value, 0), S_OK);
    VariantClear(&value);
    EXPECT_EQ(put_text(instance.Get(), L"enableUIMd5Hash", L"00017f80"), wbem(WBEM_E_TYPE_MISMATCH));
    EXPECT_EQ(put_text(instance.Get(), L"enableUIParameters", L"/settings"), S_OK);
    ASSERT_EQ(services_->PutInstance(instance.Get(), 0, nullptr, nullptr), S_OK);
    const std::string digits = "00017f80ff10abcdef2030405060709a";
    EXPECT_THAT(status(true), HasSubstr("{\"name\": \"enableUIMd5Hash\", \"type\": \"VT_ARRAY|VT_UI1\", "
                                        "\"value\": \"" +
                                        digits + "\"}"));
    EXPECT_THAT(wscctl({L"journal"}).output,
                HasSubstr("name=\"enableUIMd5Hash\", value=VT_ARRAY|VT_UI1 " + digits));

    ComPtr<IEnumWbemClassObject> objects;
    ASSERT_EQ(services_->ExecQuery(bstr(L"WQL"), bstr(L"SELECT enableUIMd5Hash FROM FirewallProduct"), 0,
                                   nullptr, &objects),
              S_OK);
    ComPtr<IWbemClassObject> read;
    ULONG returned = 0;
    ASSERT_EQ(objects->Next(WBEM_INFINITE, 1, &read, &returned), S_OK);
    ASSERT_EQ(read->Get(L"enableUIMd5Hash", 0, &value, nullptr, nullptr), S_OK);
    ASSERT_EQ(value.vt, VT_ARRAY | VT_UI1);
    LONG upper = -1;
    SafeArrayGetUBound(value.parray, 1, &upper);
    ASSERT_EQ(upper, 15);
    ASSERT_EQ(SafeArrayAccessData(value.parray, &data), S_OK);
    EXPECT_EQ(std::memcmp(data, hash, sizeof hash), 0);
    SafeArrayUnaccessData(value.parray);
    VariantClear(&value);
}

TEST_F(WmiServerTest, DeleteInstanceTakesTheObjectPath) {
    ASSERT_EQ(services_->PutInstance(firewall_instance(key, VARIANT_TRUE).Get(), 0, nullptr, nullptr), S_OK);
    const std::wstring k = key;
    struct path_case {
        std::wstring path;
        HRESULT expected;
    };
    // The order matters: the refused paths must leave the stored instance alone, the S_OK row
    // deletes it, and the last row repeats that path to find nothing. Malformed paths and a
    // property other than the key give an invalid path, an unknown class gives an invalid class,
    // and a known class without such an instance gives not found.
    const path_case cases[] = {
        {L"FirewallProduct.instanceGuid=" + k, wbem(WBEM_E_INVALID_OBJECT_PATH)},  // not quoted
        {L"FirewallProduct.instanceGuid=\"" + k, wbem(WBEM_E_INVALID_OBJECT_PATH)},
        {L"FirewallProduct.instanceGuid=\"" + k + L"\" ", wbem(WBEM_E_INVALID_OBJECT_PATH)},
        {L"FirewallProduct", wbem(WBEM_E_INVALID_OBJECT_PATH)},
        {L"", wbem(WBEM_E_INVALID_OBJECT_PATH)},
        {L"FirewallProduct.displayName=\"" + k + L"\"", wbem(WBEM_E_INVALID_OBJECT_PATH)},
        {L"NoSuchProduct.instanceGuid=\"" + k + L"\"", wbem(WBEM_E_INVALID_CLASS)},
        {L"AntiVirusProduct.instanceGuid=\"" + k + L"\"", wbem(WBEM_E_NOT_FOUND)},
        {L"FirewallProduct.instanceGuid=\"{another}\"", wbem(WBEM_E_NOT_FOUND)},
        {L"FirewallProduct.instanceGuid=\"" + k + L"\"", S_OK},
        {L"FirewallProduct.instanceGuid=\"" + k + L"\"", wbem(WBEM_E_NOT_FOUND)},  // gone
    };
    for (const path_case& c : cases) {
        EXPECT_EQ(services_->DeleteInstance(bstr(c.path.c_str()), 0, nullptr, nullptr), c.expected)
            << narrow(c.path);
    }
    // The status output has no wmi_instances section once the last instance is gone.
    EXPECT_THAT(status(true), Not(HasSubstr("wmi_instances")));
    // A null path is a bad argument, reported with another code than a string that does not parse
    // as a path.
    EXPECT_EQ(services_->DeleteInstance(nullptr, 0, nullptr, nullptr), wbem(WBEM_E_INVALID_PARAMETER));
}

TEST_F(WmiServerTest, ReferenceCountsInterfacesAndUnsupportedMethods) {
    const auto locator = make_locator();
    ASSERT_TRUE(locator);
    // make_locator returns the only reference, so AddRef answers 2 and Release brings the count
    // back to 1.
    EXPECT_EQ(locator->AddRef(), 2u);
    EXPECT_EQ(locator->Release(), 1u);
    ComPtr<IWbemServices> not_a_locator;
    EXPECT_EQ(locator.As(&not_a_locator), E_NOINTERFACE);
    ComPtr<IUnknown> unknown;
    // unknown has to stay alive for the next two checks: services_ and unknown hold one reference
    // each on the same object, so AddRef answers 3 and Release 2.
    EXPECT_EQ(services_.As(&unknown), S_OK);
    EXPECT_EQ(services_->AddRef(), 3u);
    EXPECT_EQ(services_->Release(), 2u);

    ComPtr<IWbemClassObject> class_object;
    ASSERT_EQ(get_class(services_.Get(), L"FirewallProduct", class_object), S_OK);
    ComPtr<IWbemServices> not_services;
    EXPECT_EQ(class_object.As(&not_services), E_NOINTERFACE);
    ComPtr<IEnumWbemClassObject> enumerator;
    // Unsupported methods must answer with a code and leave the out pointer empty, so that a
    // caller never gets an object it cannot use.
    EXPECT_EQ(services_->ExecNotificationQuery(bstr(L"WQL"), bstr(L"SELECT * FROM __InstanceCreationEvent"),
                                               0, nullptr, &enumerator),
              wbem(WBEM_E_NOT_SUPPORTED));
    EXPECT_FALSE(enumerator);
    EXPECT_EQ(services_->CreateClassEnum(bstr(L"FirewallProduct"), 0, nullptr, &enumerator),
              wbem(WBEM_E_NOT_SUPPORTED));
    BSTR text = nullptr;
    EXPECT_EQ(class_object->GetObjectText(0, &text), wbem(WBEM_E_NOT_SUPPORTED));
    EXPECT_EQ(text, nullptr);
    ComPtr<IWbemClassObject> copy;
    EXPECT_EQ(class_object->Clone(&copy), wbem(WBEM_E_NOT_SUPPORTED));
    // 0x8004100C is WBEM_E_NOT_SUPPORTED. The journal line for this method has empty parentheses
    // although the call passed arguments.
    EXPECT_THAT(wscctl({L"journal"}).output, HasSubstr("IWbemServices.ExecNotificationQuery() = 0x8004100C"));
}

TEST_F(WmiServerTest, ScriptedAnswersComeFirst) {
    // Scripts the next two PutInstance calls to answer 0x80041001, which is WBEM_E_FAILED. The
    // third call finds the script used up and is really carried out.
    ASSERT_EQ(wscctl({L"script", L"IWbemServices.PutInstance", L"fail", L"2", L"0x80041001"}).exit_code, 0u);
    const auto instance = firewall_instance(key, VARIANT_TRUE);
    EXPECT_EQ(services_->PutInstance(instance.Get(), 0, nullptr, nullptr), wbem(WBEM_E_FAILED));
    EXPECT_EQ(services_->PutInstance(instance.Get(), 0, nullptr, nullptr), wbem(WBEM_E_FAILED));
    // A scripted failure replaces the call's work, so nothing may have been stored after two of
    // them.
    EXPECT_THAT(status(true), Not(HasSubstr("wmi_instances")));
    EXPECT_EQ(services_->PutInstance(instance.Get(), 0, nullptr, nullptr), S_OK);
    EXPECT_THAT(status(true), HasSubstr("wmi_instances"));

    // The Put of one property, in any letter case, before the Put of every property.
    ASSERT_EQ(
        wscctl({L"script", L"IWbemClassObject.Put(DISPLAYNAME)", L"fail", L"1", L"0x80041008"}).exit_code,
        0u);
    // The instance was filled before this script was set. Its puts of instanceGuid and enabled
    // would otherwise have used up the single failure meant for any Put.
    ASSERT_EQ(wscctl({L"script", L"Put", L"fail", L"1", L"0x80041001"}).exit_code, 0u);
    // The first put takes the script for displayName (0x80041008, WBEM_E_INVALID_PARAMETER), the
    // second the general one (0x80041001), and the third succeeds because both are spent.
    EXPECT_EQ(put_text(instance.Get(), L"displayName", L"x"), wbem(WBEM_E_INVALID_PARAMETER));
    EXPECT_EQ(put_text(instance.Get(), L"displayName", L"x"), wbem(WBEM_E_FAILED));
    EXPECT_EQ(put_text(instance.Get(), L"displayName", L"x"), S_OK);
    // Malformed targets end wscctl with 2: a backslash in the property name, no name, no closing
    // parenthesis, and a property given to something other than Put.
    for (const wchar_t* target : {L"Put(a\\b)", L"Put()", L"Put(x", L"IWbemClassObject.Putx(y)"})
        EXPECT_EQ(wscctl({L"script", target, L"fail", L"1", L"1"}).exit_code, 2u) << narrow(target);
}

// Every other namespace still answers through Wine's own WMI, although the stand-in holds the locator.
TEST_F(WmiServerTest, OtherNamespacesAnswerThroughWinesWmi) {
    ComPtr<IWbemServices> cimv2;
    ASSERT_EQ(connect(L"root\\cimv2", cimv2), S_OK);
    ComPtr<IEnumWbemClassObject> enumerator;
    ASSERT_EQ(
        cimv2->ExecQuery(bstr(L"WQL"), bstr(L"SELECT * FROM Win32_OperatingSystem"), 0, nullptr, &enumerator),
        S_OK);
    ComPtr<IWbemClassObject> system;
    ULONG count = 0;
    // Next waits up to 30000 ms for one object. S_OK means that the requested count was delivered.
    ASSERT_EQ(enumerator->Next(30000, 1, &system, &count), S_OK);
    ASSERT_EQ(count, 1u);
    VARIANT caption;
    VariantInit(&caption);
    // Get fills the VARIANT with a string that the caller then owns, hence the VariantClear after
    // the checks.
    ASSERT_EQ(system->Get(L"Caption", 0, &caption, nullptr, nullptr), S_OK);
    EXPECT_EQ(caption.vt, VT_BSTR);
    EXPECT_GT(SysStringLen(caption.bstrVal), 0u);
    VariantClear(&caption);
    // Forwarded connections are journaled as well, marked "(to Wine's WMI)". The journal doubles
    // the backslash of root\cimv2, which takes four in the C++ literal.
    EXPECT_THAT(
        wscctl({L"journal"}).output,
        HasSubstr("IWbemLocator.ConnectServer(namespace=\"root\\\\cimv2\", user=(null), locale=(null), "
                  "flags=0, authority=(null) (to Wine's WMI)) = 0x00000000"));
}

}  // namespace
