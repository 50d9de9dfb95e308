// The WMI writer in process, against the stand-in's WMI locator of the prefix, on the Windows versions
// without Security Center's ISV interfaces. This test program has no version resource, so every update
// fails at its version number: that is the case shown here; the writes themselves are shown through the
// relay (tests/reporting_wmi_test.cpp).
#include "framework/exceptions.h"
#include "framework/process_values.h"
#include "reporting/product_operations.h"
#include "reporting/wmi_writer.h"
#include "standin.h"
#include "ksn/sysutil/scoped_handle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace ksn::wsc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

#if WSC_WMI_MAJOR < 6
constexpr const wchar_t* expected_namespace = L"root\\SecurityCenter";
#else
constexpr const wchar_t* expected_namespace = L"root\\SecurityCenter2";
#endif

// The cast is needed because error::code() is compared as a signed 32-bit value, while the literal
// is unsigned.
constexpr std::int32_t not_found = static_cast<std::int32_t>(0x80041002);

// The journal's WMI calls as "INTERFACE.METHOD(ARGUMENTS) = RESULT".
std::vector<std::string> wmi_calls() {
    std::vector<std::string> result;
    std::istringstream lines(seccenter_test::wscctl({L"journal"}).output);
    std::string line;
    while (std::getline(lines, line)) {
        // getline removes the line feed only; a carriage return left at the end would break the
        // comparisons with whole lines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The leading space is part of the search and is skipped by at + 1, so an entry is kept
        // from its interface name on and whatever precedes it is dropped. Lines without a WMI
        // interface are left out.
        const std::size_t at = line.find(" IWbem");
        if (at != std::string::npos)
            result.push_back(line.substr(at + 1));
    }
    return result;
}

// Whether the stand-in's locator module holds no object and no lock: every locator, connection and
// class object handed out has been released.
bool locator_objects_released() {
    // GetModuleHandleW does not load the module, so a locator that was never loaded answers false
    // and cannot pass for a released one.
    const HMODULE module = GetModuleHandleW(L"wscwmi.dll");
    if (!module)
        return false;
    const auto can_unload = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    return can_unload && can_unload() == S_OK;
}

// Each case starts from a reset Security Center with COM initialized and with known values in the
// process-wide strings the writer reads. Interface pointers belong in locals of the test body:
// those are gone before TearDown calls CoUninitialize.
class WmiWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        seccenter_test::reset_security_center();
        instance_guid = L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
        product_display_name = L"Writer Test";
        company_name = L"Writer Company";
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(WmiWriterTest, ConnectsToTheVersionsNamespaceAndReleasesTheLocator) {
    EXPECT_STREQ(security_center_namespace(), expected_namespace);
    {
        // The inner block releases the connection before the check that nothing is held.
        const auto services = connect_security_center_wmi();
        EXPECT_TRUE(services);
    }
    EXPECT_TRUE(locator_objects_released()) << "the locator or the connection is still held";

    // Scripted only after the successful connection above, so that the refusal meets the next
    // ConnectServer. The locator has been created by then, which makes its release on the
    // exception path worth checking.
    ASSERT_EQ(seccenter_test::wscctl({L"script", L"ConnectServer", L"fail", L"1", L"0x8004100E"}).exit_code,
              0u);
    try {
        connect_security_center_wmi();
        ADD_FAILURE() << "a refused connection succeeded";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), static_cast<std::int32_t>(0x8004100E));
        EXPECT_STREQ(e.what(), "wbem_locator->ConnectServer");
    }
    EXPECT_TRUE(locator_objects_released()) << "the locator is still held after a refused connection";
}

TEST_F(WmiWriterTest, VersionReadFailureRaisesBeforeTheInstanceIsWritten) {
    try {
        update_xp(L"FirewallProduct", prod_state::on, signature_status::up_to_date);
        ADD_FAILURE() << "an update without a version number succeeded";
    } catch (const exceptions::error& e) {
        // The message carries the path of the module the writer is linked into, here the test
        // program itself.
        EXPECT_THAT(e.what(), StartsWith("get_version: '"));
        EXPECT_THAT(e.what(), HasSubstr("wmi_writer_unittest_"));
    }
    const std::vector<std::string> calls = wmi_calls();
    // The six calls are ConnectServer, GetObject, SpawnInstance and the Puts of the first three
    // properties, hence the indexes 3 to 5 below. The version is read before the fourth Put, so
    // versionNumber never shows up. Another property placed ahead of it in update_xp would change
    // this count.
    ASSERT_EQ(calls.size(), 6u) << testing::PrintToString(calls);
    EXPECT_THAT(calls[3], HasSubstr("name=\"instanceGuid\""));
    EXPECT_THAT(calls[4], HasSubstr("name=\"displayName\", value=VT_BSTR \"Writer Test\""));
    EXPECT_THAT(calls[5], HasSubstr("name=\"companyName\", value=VT_BSTR \"Writer Company\""));
    // The properties were put on an instance local to the update; without PutInstance, Security
    // Center has no record to list.
    EXPECT_THAT(seccenter_test::wscctl({L"status", L"--json"}).output, Not(HasSubstr("wmi_instances")));
    EXPECT_TRUE(locator_objects_released());
}

TEST_F(WmiWriterTest, PutPropertyClearsTheVariantAndNamesAFailingProperty) {
    const auto services = connect_security_center_wmi();
    Microsoft::WRL::ComPtr<IWbemClassObject> class_object, instance;
    // The temporary BSTR lives until the end of the whole expression, so it is still valid during
    // the GetObject call.
    ASSERT_EQ(services->GetObject(sysutil::unique_bstr(SysAllocString(L"AntiVirusProduct")).get(), 0, nullptr,
                                  &class_object, nullptr),
              S_OK);
    ASSERT_EQ(class_object->SpawnInstance(0, &instance), S_OK);

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(L"Writer Test");
    put_property(instance.Get(), L"displayName", value);
    // An emptied variant shows that put_property freed the string, so the test must not free it
    // and can use the variant again below.
    EXPECT_EQ(value.vt, VT_EMPTY) << "the variant was not cleared";

    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    try {
        put_property(instance.Get(), L"productEnabled", value);  // antispyware's, not the antivirus's
        ADD_FAILURE() << "an undeclared property was put";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), not_found);
        EXPECT_STREQ(e.what(), "wmi Put prop failed: productEnabled");
    }
    // put_property raised before reaching its own clear, so the value is still the test's to
    // clear.
    VariantClear(&value);
}

TEST_F(WmiWriterTest, ProductOperationsTakeTheWmiPath) {
    // Nothing registered: each unregistration ends with WMI's answer; the antivirus's ends the command
    // before the antispyware is asked.
    for (const auto& unregister : {unregister_firewall, unregister_av_as}) {
        try {
            unregister();
            ADD_FAILURE() << "an unregistration of nothing succeeded";
        } catch (const exceptions::error& e) {
            EXPECT_EQ(e.code(), not_found);
            EXPECT_STREQ(e.what(), "wmi DeleteInstance");
        }
    }
    // Two unregistrations give four calls, as each opens its own connection and then asks for one
    // delete. ElementsAre compares the whole list, so a retry or a delete for AntiSpywareProduct
    // would fail here. ConnectServer is matched by its start only, which leaves its arguments and
    // result open.
    EXPECT_THAT(
        wmi_calls(),
        ElementsAre(StartsWith("IWbemLocator.ConnectServer("),
                    "IWbemServices.DeleteInstance(path=\"FirewallProduct.instanceGuid=\\\"{0F1E2D3C-4B5A-"
                    "6978-8796-A5B4C3D2E1F0}\\\"\", flags=0) = 0x80041002",
                    StartsWith("IWbemLocator.ConnectServer("),
                    "IWbemServices.DeleteInstance(path=\"AntiVirusProduct.instanceGuid=\\\"{0F1E2D3C-4B5A-"
                    "6978-8796-A5B4C3D2E1F0}\\\"\", flags=0) = 0x80041002"));
    // The updates reach WMI (and fail here at the version number, see above), never the ISV interfaces.
    EXPECT_THROW(update_firewall(prod_state::off), exceptions::error);
    EXPECT_THROW(update_av_as(prod_state::on, signature_status::up_to_date, 1, 1, 1), exceptions::error);
    EXPECT_THROW(register_av_as(), exceptions::error);
    EXPECT_THROW(register_firewall(), exceptions::error);
    // Looks through the journal of the whole case, so the unregistrations above are covered as
    // well as the updates and registrations.
    EXPECT_EQ(seccenter_test::wscctl({L"journal"}).output.find("IWsc"), std::string::npos);
}

}  // namespace
}  // namespace ksn::wsc
