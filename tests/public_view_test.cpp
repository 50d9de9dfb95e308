// What Windows' own tools read of the product: the Security Center's WMI namespace through Wine's WMI
// scripting stack (cscript, vbscript.dll, wbemdisp.dll: client code this project did not write) and, on
// Windows 8 and later, the product list through product_list_client.exe, after the antivirus service
// stand-in has registered and reported through the relay. From 6.0 with a service pack on,
// root\SecurityCenter2 is Security Center's read-only view of the ISV registrations; on 5.1 and 6.0
// without a service pack the namespace holds what the product wrote, and answers the same queries.
#include "standin.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <wbemcli.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "ksn/sysutil/scoped_handle.h"
#include "wsc_product_list.h"

namespace {

using seccenter_test::narrow;
using ::testing::HasSubstr;
using wsc_test::run_process;

const wchar_t* const service = L"C:\\Program Files\\Orvik Software\\Orvik\\OrvikSvc.exe";
const char* const relay = "C:\\Program Files\\Orvik Software\\Orvik\\wsc_relay.exe";

#if WSC_WMI_MAJOR < 6
const wchar_t* const name_space = L"root\\SecurityCenter";
#else
const wchar_t* const name_space = L"root\\SecurityCenter2";
#endif

DWORD svc(const std::wstring& options) {
    return run_process(service, L"\"" + std::wstring(service) + L"\" " + options, {}, 120000).exit_code;
}

// Wine's class moniker (GetObject("winmgmts:...")) first asks wbemdisp for an interface it lacks and starts
// a surrogate, dllhost.exe, which fails to serve and stays, holding the test's output open; the moniker
// then goes on in process. The surrogates the script started are ended here.
void end_children_of(DWORD parent) {
    const ksn::sysutil::unique_file_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID != parent || _wcsicmp(entry.szExeFile, L"dllhost.exe") != 0)
            continue;
        const ksn::sysutil::unique_handle child(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (child)
            TerminateProcess(child.get(), 0);
    }
}

// Runs a VBScript with cscript as a monitoring script would; its output, lines ended by \n.
std::string vbscript(const std::string& text) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"public_view_test.vbs";
    std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << text;
    const auto result = run_process(seccenter_test::system_folder() + L"cscript.exe",
                                    L"cscript //nologo \"" + path + L"\"", {}, 60000);
    end_children_of(result.process_id);
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    std::string output;
    for (const char c : result.output) {
        if (c != '\r')
            output += c;
    }
    return output;
}

// "SELECT * FROM <class>" in the namespace, each instance echoed as `expression`.
std::string query(const std::string& class_name, const std::string& expression,
                  const std::string& where = {}) {
    return vbscript("Set items = GetObject(\"winmgmts:\\\\.\\" + narrow(name_space) +
                    "\").ExecQuery(\"SELECT * FROM " + class_name + where +
                    "\")\r\nFor Each item In items\r\n  WScript.Echo " + expression + "\r\nNext\r\n");
}

class PublicViewTest : public ::testing::Test {
protected:
    void SetUp() override { seccenter_test::reset_security_center(); }
};

#if WSC_PUBLISHED

TEST_F(PublicViewTest, TheScriptQueryShowsWhatTheProductReported) {
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    ASSERT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName & \" \" & item.productState"),
              "Orvik Antivirus 266240\n");

    // productState as publicly decoded, for each report.
    const struct {
        const wchar_t* options;
        const char* antivirus;
        const char* antispyware;
    } reports[] = {
        {L"/state:off /signatures:up_to_date", "262144", "524288"},
        {L"/state:on /signatures:out_of_date", "266256", "528400"},
        {L"/state:snoozed /signatures:up_to_date", "270336", "532480"},
        {L"/state:on /signatures:up_to_date", "266240", "528384"},
    };
    for (const auto& report : reports) {
        ASSERT_EQ(svc(std::wstring(L"/svc /update /av_as ") + report.options), 0u) << narrow(report.options);
        EXPECT_EQ(query("AntiVirusProduct", "item.productState"), std::string(report.antivirus) + "\n")
            << narrow(report.options);
        EXPECT_EQ(query("AntiSpywareProduct", "item.productState"), std::string(report.antispyware) + "\n")
            << narrow(report.options);
    }

    ASSERT_EQ(svc(L"/svc /register /firewall"), 0u);
    ASSERT_EQ(svc(L"/svc /update /firewall /state:off"), 0u);
    EXPECT_EQ(query("FirewallProduct", "item.displayName & \" \" & item.productState"),
              "Orvik Antivirus 65536\n");

    ASSERT_EQ(svc(L"/svc /unregister /av_as"), 0u);
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName"), "");
    EXPECT_EQ(query("AntiSpywareProduct", "item.displayName"), "");
    EXPECT_EQ(query("FirewallProduct", "item.productState"), "65536\n");
}

TEST_F(PublicViewTest, EveryPublishedPropertyReadsBackAndTheGuidLastsAsLongAsTheRegistration) {
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    const std::string all =
        "item.instanceGuid & \"|\" & item.pathToSignedProductExe & \"|\" & item.pathToSignedReportingExe & "
        "\"|\" & item.timestamp";
    const std::string registered = query("AntiVirusProduct", all);
    const std::regex form(
        std::string("(\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\})\\|") +
        std::regex_replace(relay, std::regex("\\\\"), "\\\\") + "\\|" +
        std::regex_replace(relay, std::regex("\\\\"), "\\\\") +
        "\\|(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
        "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT\n");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(registered, parts, form)) << registered;
    const std::string guid = parts[1];

    ASSERT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    EXPECT_EQ(query("AntiVirusProduct", "item.instanceGuid"), guid + "\n") << "changed by a status report";
    // A WHERE on one property, as monitoring scripts filter.
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName", " WHERE instanceGuid = '" + guid + "'"),
              "Orvik Antivirus\n");
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName", " WHERE productState = 266240"),
              "Orvik Antivirus\n");
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName", " WHERE productState = 262144"), "");
    // InstancesOf and Count, which the scripting layer builds on CreateInstanceEnum-like queries.
    EXPECT_EQ(vbscript("Set svc = GetObject(\"winmgmts:\\\\.\\root\\SecurityCenter2\")\r\n"
                       "WScript.Echo svc.InstancesOf(\"AntiSpywareProduct\").Count\r\n"),
              "1\n");

    ASSERT_EQ(svc(L"/svc /unregister /av_as"), 0u);
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    EXPECT_NE(query("AntiVirusProduct", "item.instanceGuid"), guid + "\n")
        << "a new registration, a new GUID";
}

// A connection to the namespace, as a product or a client would make it.
Microsoft::WRL::ComPtr<IWbemServices> connect() {
    Microsoft::WRL::ComPtr<IWbemLocator> locator;
    Microsoft::WRL::ComPtr<IWbemServices> services;
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(locator.GetAddressOf())),
              S_OK);
    if (locator) {
        EXPECT_EQ(locator->ConnectServer(seccenter_test::bstr(name_space), nullptr, nullptr, nullptr, 0,
                                         nullptr, nullptr, services.GetAddressOf()),
                  S_OK);
    }
    return services;
}

HRESULT wbem(long code) {
    return static_cast<HRESULT>(code);
}

TEST_F(PublicViewTest, ProductsCannotWriteAndBadQueriesAreRefused) {
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        const auto services = connect();
        ASSERT_TRUE(services);
        Microsoft::WRL::ComPtr<IWbemClassObject> class_object, instance;
        ASSERT_EQ(services->GetObject(seccenter_test::bstr(L"AntiVirusProduct"), 0, nullptr,
                                      class_object.GetAddressOf(), nullptr),
                  S_OK);
        ASSERT_EQ(class_object->SpawnInstance(0, instance.GetAddressOf()), S_OK);
        VARIANT value;
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(L"{3c8e2f60-9a7d-4e15-8c4b-6d0f1e7a52b9}");
        EXPECT_EQ(instance->Put(L"instanceGuid", 0, &value, 0), S_OK);
        VariantClear(&value);
        EXPECT_EQ(services->PutInstance(instance.Get(), WBEM_FLAG_CREATE_OR_UPDATE, nullptr, nullptr),
                  wbem(WBEM_E_ACCESS_DENIED));
        EXPECT_EQ(services->DeleteInstance(
                      seccenter_test::bstr(
                          L"AntiVirusProduct.instanceGuid=\"{3c8e2f60-9a7d-4e15-8c4b-6d0f1e7a52b9}\""),
                      0, nullptr, nullptr),
                  wbem(WBEM_E_ACCESS_DENIED));
        EXPECT_THAT(seccenter_test::wscctl_ok({L"status"}), ::testing::Not(HasSubstr("WMI instances")));

        const struct {
            const wchar_t* language;
            const wchar_t* text;
            HRESULT expected;
        } queries[] = {
            {L"WQL", L"SELECT * FROM AntiVirusProduct", S_OK},
            {L"wql", L"select * from antivirusproduct where displayName = \"x\"", S_OK},
            {L"WQL", L"SELECT * FROM Win32_Process", wbem(WBEM_E_INVALID_CLASS)},
            {L"WQL", L"SELECT displayName FROM AntiVirusProduct", wbem(WBEM_E_INVALID_QUERY)},
            {L"WQL", L"SELECT * FROM AntiVirusProduct WHERE nothing = 1", wbem(WBEM_E_INVALID_QUERY)},
            {L"WQL", L"SELECT * FROM AntiVirusProduct WHERE displayName = 'open", wbem(WBEM_E_INVALID_QUERY)},
            {L"XPath", L"SELECT * FROM AntiVirusProduct", wbem(WBEM_E_INVALID_QUERY_TYPE)},
        };
        for (const auto& q : queries) {
            Microsoft::WRL::ComPtr<IEnumWbemClassObject> result;
            EXPECT_EQ(services->ExecQuery(seccenter_test::bstr(q.language), seccenter_test::bstr(q.text), 0,
                                          nullptr, result.GetAddressOf()),
                      q.expected)
                << narrow(q.text);
            EXPECT_EQ(static_cast<bool>(result), q.expected == S_OK) << narrow(q.text);
        }
        Microsoft::WRL::ComPtr<IEnumWbemClassObject> none;
        EXPECT_EQ(
            services->CreateInstanceEnum(seccenter_test::bstr(L"Nothing"), 0, nullptr, none.GetAddressOf()),
            wbem(WBEM_E_INVALID_CLASS));
    }
    CoUninitialize();
}

#else  // the namespace holds what the product wrote

TEST_F(PublicViewTest, TheScriptQueryShowsTheInstancesTheProductWrote) {
    ASSERT_EQ(svc(L"/svc /register /av_as /firewall"), 0u);
    ASSERT_EQ(svc(L"/svc /update /av_as /firewall /state:off /signatures:up_to_date"), 0u);
    EXPECT_EQ(query("AntiVirusProduct",
                    "item.displayName & \" \" & item.productUptoDate & \" \" & "
                    "item.onAccessScanningEnabled"),
              "Orvik Antivirus True False\n");
    EXPECT_EQ(query("FirewallProduct", "item.companyName & \" \" & item.enabled"), "ORVIK Software False\n");
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName", " WHERE productUptoDate = TRUE"),
              "Orvik Antivirus\n");
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName", " WHERE onAccessScanningEnabled = TRUE"), "");
    ASSERT_EQ(svc(L"/svc /unregister /av_as"), 0u);
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName"), "");
    EXPECT_EQ(query("FirewallProduct", "item.displayName"), "Orvik Antivirus\n");
}

#endif

#if WSC_PRODUCT_LIST

std::string list_products() {
    const auto result = run_process(wsc_test::bin_folder() + L"product_list_client.exe",
                                    L"product_list_client.exe", {}, 60000);
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    std::string output;
    for (const char c : result.output) {
        if (c != '\r')
            output += c;
    }
    return output;
}

TEST_F(PublicViewTest, TheProductListClientListsTheRegisteredProducts) {
    EXPECT_EQ(list_products(), "antivirus none\nantispyware none\nfirewall none\n");
    ASSERT_EQ(svc(L"/svc /register /av_as /firewall"), 0u);
    ASSERT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    ASSERT_EQ(svc(L"/svc /update /firewall /state:off"), 0u);
    const std::string guid = query("AntiVirusProduct", "item.instanceGuid");
    const std::string listed = list_products();
    const std::string product = "name=\"Orvik Antivirus\" ";
    const std::string where = std::string("remediation=\"") + relay + "\" timestamp=\"";
    EXPECT_THAT(listed,
                HasSubstr("antivirus " + product + "state=on signatures=up_to_date default=yes guid=" +
                          guid.substr(0, guid.size() - 1) + " " + where));
    EXPECT_THAT(listed, HasSubstr("antispyware " + product + "state=on signatures=up_to_date default=yes"));
    EXPECT_THAT(listed, HasSubstr("firewall " + product + "state=off signatures=up_to_date default=yes"));
    EXPECT_TRUE(std::regex_match(listed, std::regex("(.*timestamp=\"[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} "
                                                    "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT\"\n){3}")))
        << listed;
    ASSERT_EQ(svc(L"/svc /unregister /av_as"), 0u);
    EXPECT_THAT(list_products(), ::testing::StartsWith("antivirus none\nantispyware none\nfirewall "));
}

TEST_F(PublicViewTest, InitializeTakesOneKindOnce) {
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        auto make = [] {
            Microsoft::WRL::ComPtr<IWSCProductList> list;
            EXPECT_EQ(CoCreateInstance(CLSID_WSCProductList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(list.GetAddressOf())),
                      S_OK);
            return list;
        };
        for (const ULONG bad : {0x0ul, 0x2ul, 0x5ul, 0x10ul, 0x40ul, 0x7Ful, 0x80ul}) {
            const auto list = make();
            ASSERT_TRUE(list);
            EXPECT_EQ(list->Initialize(bad), E_INVALIDARG) << bad;
            LONG count = -1;
            EXPECT_EQ(list->get_Count(&count), E_UNEXPECTED) << "not initialized";
        }
        for (const ULONG good : {0x1ul, 0x4ul, 0x8ul}) {
            const auto list = make();
            ASSERT_TRUE(list);
            EXPECT_EQ(list->Initialize(good), S_OK) << good;
            EXPECT_EQ(list->Initialize(good), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED)) << good;
            LONG count = -1;
            EXPECT_EQ(list->get_Count(&count), S_OK);
            EXPECT_EQ(count, 0);
            Microsoft::WRL::ComPtr<IWscProduct> product;
            EXPECT_EQ(list->get_Item(0, product.GetAddressOf()), E_INVALIDARG);
        }
    }
    CoUninitialize();
}

#else

TEST_F(PublicViewTest, ThereIsNoProductListBeforeWindows8) {
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IUnknown* list = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_WSCProductList, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&list)),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

#endif

}  // namespace
