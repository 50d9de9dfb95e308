// What Windows' own tools and the clients that run on Windows read of the product, after the antivirus
// service stand-in has registered and reported through the relay: Security Center's WMI namespace through
// Wine's WMI scripting stack (cscript, vbscript.dll, wbemdisp.dll: client code this project did not write)
// and through a C++ client that sets the proxy blanket as browsers do (wmi_client.exe), the product list of
// Windows 8 and later through a client in Microsoft's sample's order (product_list_client.exe) and through
// the identifiers wscapi.dll exports, and the providers' health. From 6.0 with a service pack on,
// root\SecurityCenter2 is Security Center's read-only view of the ISV registrations, with Windows' own
// products beside the product's; on 5.1 and 6.0 without a service pack the namespace holds what the product
// wrote, and answers the same queries.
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
const wchar_t* const wsc_subkey = L"SOFTWARE\\Orvik Software\\Orvik\\Wsc";
const wchar_t* const policy_key = L"SOFTWARE\\Policies\\Microsoft\\Windows Defender";

#if WSC_WMI_MAJOR < 6
const wchar_t* const name_space = L"root\\SecurityCenter";
#else
const wchar_t* const name_space = L"root\\SecurityCenter2";
#endif

DWORD svc(const std::wstring& options) {
    return run_process(service, L"\"" + std::wstring(service) + L"\" " + options, {}, 120000).exit_code;
}

std::string without_returns(const std::string& text) {
    std::string output;
    for (const char c : text) {
        if (c != '\r')
            output += c;
    }
    return output;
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
    return without_returns(result.output);
}

// "SELECT <what> FROM <class>" in the namespace, each instance echoed as `expression`.
std::string query(const std::string& class_name, const std::string& expression, const std::string& where = {},
                  const std::string& what = "*") {
    return vbscript("Set items = GetObject(\"winmgmts:\\\\.\\" + narrow(name_space) +
                    "\").ExecQuery(\"SELECT " + what + " FROM " + class_name + where +
                    "\")\r\nFor Each item In items\r\n  WScript.Echo " + expression + "\r\nNext\r\n");
}

// The product's own instance of the class, each echoed as `expression`.
[[maybe_unused]] std::string query_product(const std::string& class_name, const std::string& expression) {
    return query(class_name, expression, " WHERE displayName = 'Orvik Antivirus'");
}

class PublicViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        seccenter_test::reset_security_center();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, wsc_subkey);
        // Windows Defender as a machine has it: its policy unset and its service running (the product's
        // Defender switch of Windows 7 and earlier stops it).
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, policy_key);
        seccenter_test::sc(L"start WinDefend");
        ASSERT_TRUE(seccenter_test::windows_defender_becomes("RUNNING"))
            << seccenter_test::sc(L"query WinDefend");
    }
};

#if WSC_PUBLISHED

// Windows Defender is an antivirus from Windows 8 on (the versions with the product list), an antispyware
// product everywhere here.
constexpr bool windows_8_or_later = WSC_PRODUCT_LIST;
const std::string defender_exe =
    windows_8_or_later ? "windowsdefender://" : "%ProgramFiles%\\Windows Defender\\MSASCui.exe";

// What Windows lists of its own among the antivirus products: the text from Windows 8 on, nothing before.
std::string among_antivirus(const std::string& text) {
    return windows_8_or_later ? text : std::string();
}
const std::string defender_on = "Windows Defender 397568\n", defender_off = "Windows Defender 393472\n";
const std::string name_and_state = "item.displayName & \" \" & item.productState";

TEST_F(PublicViewTest, TheScriptQueryShowsWindowsOwnProductsAndWhatTheProductReported) {
    EXPECT_EQ(query("AntiVirusProduct", name_and_state), among_antivirus(defender_on));
    EXPECT_EQ(query("AntiSpywareProduct", name_and_state), defender_on);
    EXPECT_EQ(query("FirewallProduct", name_and_state), "")
        << "Windows Firewall is listed only in the product list";

    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    ASSERT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    // From Windows 8 on Defender steps aside while another antivirus is on; before, the product's
    // Defender switch stops its service, and Windows' view shows that.
    EXPECT_EQ(query("AntiVirusProduct", name_and_state),
              among_antivirus(defender_off) + "Orvik Antivirus 266240\n");
    EXPECT_EQ(query("AntiSpywareProduct", name_and_state), defender_off + "Orvik Antivirus 528384\n");

    // productState as publicly decoded, for each report, and Defender's state beside it.
    const struct {
        const wchar_t* options;
        const char* antivirus;
        const char* antispyware;
        bool defender_active;  // from Windows 8 on: no other antivirus is on
    } reports[] = {
        {L"/state:off /signatures:up_to_date", "262144", "524288", true},
        {L"/state:on /signatures:out_of_date", "266256", "528400", false},
        {L"/state:snoozed /signatures:up_to_date", "270336", "532480", true},
        {L"/state:on /signatures:up_to_date", "266240", "528384", false},
    };
    for (const auto& report : reports) {
        ASSERT_EQ(svc(std::wstring(L"/svc /update /av_as ") + report.options), 0u) << narrow(report.options);
        EXPECT_EQ(query_product("AntiVirusProduct", "item.productState"),
                  std::string(report.antivirus) + "\n")
            << narrow(report.options);
        EXPECT_EQ(query_product("AntiSpywareProduct", "item.productState"),
                  std::string(report.antispyware) + "\n")
            << narrow(report.options);
        EXPECT_EQ(query("AntiVirusProduct", name_and_state, " WHERE displayName = 'Windows Defender'"),
                  among_antivirus(report.defender_active ? defender_on : defender_off))
            << narrow(report.options);
    }

    ASSERT_EQ(svc(L"/svc /register /firewall"), 0u);
    ASSERT_EQ(svc(L"/svc /update /firewall /state:off"), 0u);
    EXPECT_EQ(query("FirewallProduct", name_and_state), "Orvik Antivirus 65536\n");

    ASSERT_EQ(svc(L"/svc /unregister /av_as"), 0u);
    // Unregistering switches Defender back on where the product switched it off.
    ASSERT_TRUE(seccenter_test::windows_defender_becomes("RUNNING"))
        << seccenter_test::sc(L"query WinDefend");
    EXPECT_EQ(query("AntiVirusProduct", name_and_state), among_antivirus(defender_on));
    EXPECT_EQ(query("AntiSpywareProduct", name_and_state), defender_on);
    EXPECT_EQ(query("FirewallProduct", "item.productState"), "65536\n");
}

// Third-party instance GUIDs as Windows shows them: braces, upper-case hexadecimal digits.
const std::string guid_form = "\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}";

std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex("[\\\\.^$|()\\[\\]{}*+?]"), "\\$&");
}

TEST_F(PublicViewTest, EveryPublishedPropertyReadsBackAndTheGuidIsTheProductsOwn) {
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    const std::string all =
        "item.instanceGuid & \"|\" & item.pathToSignedProductExe & \"|\" & item.pathToSignedReportingExe & "
        "\"|\" & item.timestamp";
    const std::string rfc1123 =
        "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT";
    const std::string registered = query_product("AntiVirusProduct", all);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(registered, parts,
                                 std::regex("(" + guid_form + ")\\|" + escaped(relay) + "\\|" +
                                            escaped(relay) + "\\|" + rfc1123 + "\n")))
        << registered;
    const std::string guid = parts[1];
    EXPECT_TRUE(std::regex_match(
        query("AntiSpywareProduct", all, " WHERE displayName = 'Windows Defender'"),
        std::regex("\\{D68DDC3A-831F-4fae-9E44-DA132C1ACF46\\}\\|" + escaped(defender_exe) +
                   "\\|%ProgramFiles%\\\\Windows Defender\\\\MsMpeng\\.exe\\|" + rfc1123 + "\n")));
    const std::string antispyware_guid = query_product("AntiSpywareProduct", "item.instanceGuid");
    EXPECT_TRUE(std::regex_match(antispyware_guid, std::regex(guid_form + "\n"))) << antispyware_guid;
    EXPECT_NE(antispyware_guid, guid + "\n") << "one GUID for the antivirus and the antispyware";

    ASSERT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    EXPECT_EQ(query_product("AntiVirusProduct", "item.instanceGuid"), guid + "\n")
        << "changed by a status report";
    // A WHERE on one property, as monitoring scripts filter.
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName", " WHERE instanceGuid = '" + guid + "'"),
              "Orvik Antivirus\n");
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName", " WHERE productState = 266240"),
              "Orvik Antivirus\n");
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName", " WHERE productState = 262144"), "");
    // A property list, as monitoring scripts write it, with and without a condition.
    EXPECT_EQ(query("AntiSpywareProduct", name_and_state, "", "displayName, productState"),
              defender_off + "Orvik Antivirus 528384\n");
    EXPECT_EQ(
        query("AntiVirusProduct", name_and_state, " WHERE productState = 266240", "displayName,productState"),
        "Orvik Antivirus 266240\n");
    // InstancesOf and Count, which the scripting layer builds on CreateInstanceEnum-like queries.
    EXPECT_EQ(vbscript("Set svc = GetObject(\"winmgmts:\\\\.\\root\\SecurityCenter2\")\r\n"
                       "WScript.Echo svc.InstancesOf(\"AntiSpywareProduct\").Count\r\n"),
              "2\n");

    // The GUID is the product's: registering again, even after unregistering, gives it back.
    ASSERT_EQ(svc(L"/svc /unregister /av_as"), 0u);
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    const std::string again = query_product("AntiVirusProduct", "item.instanceGuid");
    ASSERT_TRUE(std::regex_match(again, std::regex(guid_form + "\n"))) << again;
    EXPECT_EQ(again, guid + "\n") << "a new registration, a new GUID";
}

// After the brand's display name changed, the product registers again before it reports (the stale-name
// repair): Windows lists the product once per kind, with its GUID, beside Windows' own.
TEST_F(PublicViewTest, AProductRegisteredAgainUnderItsNewNameIsListedOncePerKind) {
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    const std::string guid_and_name = "item.instanceGuid & \" \" & item.displayName";
    const std::string antivirus = query_product("AntiVirusProduct", guid_and_name);
    const std::string antispyware = query_product("AntiSpywareProduct", guid_and_name);
    for (const wchar_t* value : {L"IWscAVStatus4", L"IWscAVStatus", L"IWscASStatus"}) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, wsc_subkey, value, REG_SZ, L"Old Name", 18), 0);
    }
    seccenter_test::wscctl_ok({L"journal", L"--clear"});
    ASSERT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    EXPECT_THAT(seccenter_test::journal_calls("IWscASStatus.Register("), ::testing::SizeIs(1)) << "no repair";
    EXPECT_EQ(query("AntiVirusProduct", guid_and_name),
              among_antivirus("{D68DDC3A-831F-4fae-9E44-DA132C1ACF46} Windows Defender\n") + antivirus);
    EXPECT_EQ(query("AntiSpywareProduct", guid_and_name),
              "{D68DDC3A-831F-4fae-9E44-DA132C1ACF46} Windows Defender\n" + antispyware);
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
            {L"WQL", L"SELECT displayName FROM AntiVirusProduct", S_OK},
            {L"WQL", L"SELECT displayName, productState FROM AntiVirusProduct WHERE productState = 1", S_OK},
            {L"WQL", L"SELECT * FROM Win32_Process", wbem(WBEM_E_INVALID_CLASS)},
            {L"WQL", L"SELECT displayName, nothing FROM AntiVirusProduct", wbem(WBEM_E_INVALID_QUERY)},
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

// A query with a property list answers objects that hold the listed properties only, as WMI's do.
TEST_F(PublicViewTest, APropertyListAnswersTheListedPropertiesOnly) {
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        const auto services = connect();
        ASSERT_TRUE(services);
        Microsoft::WRL::ComPtr<IEnumWbemClassObject> objects;
        ASSERT_EQ(services->ExecQuery(
                      seccenter_test::bstr(L"WQL"),
                      seccenter_test::bstr(L"SELECT productState, displayName FROM AntiSpywareProduct "
                                           L"WHERE instanceGuid = '{D68DDC3A-831F-4fae-9E44-"
                                           L"DA132C1ACF46}'"),
                      WBEM_FLAG_FORWARD_ONLY, nullptr, objects.GetAddressOf()),
                  S_OK);
        Microsoft::WRL::ComPtr<IWbemClassObject> defender;
        ULONG returned = 0;
        ASSERT_EQ(objects->Next(WBEM_INFINITE, 1, defender.GetAddressOf(), &returned), S_OK);
        ASSERT_EQ(returned, 1u);
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(defender->Get(L"productState", 0, &value, nullptr, nullptr), S_OK);
        EXPECT_EQ(value.vt, VT_I4);
        EXPECT_EQ(value.lVal, 397568);
        EXPECT_EQ(defender->Get(L"instanceGuid", 0, &value, nullptr, nullptr), wbem(WBEM_E_NOT_FOUND))
            << "a property the list left out";
        ASSERT_EQ(defender->Get(L"__PROPERTY_COUNT", 0, &value, nullptr, nullptr), S_OK);
        EXPECT_EQ(value.lVal, 2);
        // The properties enumerate in the class's order.
        std::vector<std::wstring> names;
        ASSERT_EQ(defender->BeginEnumeration(WBEM_FLAG_NONSYSTEM_ONLY), S_OK);
        for (BSTR name = nullptr; defender->Next(0, &name, nullptr, nullptr, nullptr) == S_OK;) {
            names.emplace_back(name);
            SysFreeString(name);
        }
        EXPECT_EQ(names, (std::vector<std::wstring>{L"displayName", L"productState"}));
    }
    CoUninitialize();
}

// A browser's way in: it sets the proxy blanket on the services object and gives up when that fails, then
// reads productState as a 32-bit integer from a forward-only query.
TEST_F(PublicViewTest, AClientThatSetsTheProxyBlanketReadsTheProducts) {
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    ASSERT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    seccenter_test::wscctl_ok({L"journal", L"--clear"});
    const auto client = run_process(wsc_test::bin_folder() + L"wmi_client.exe",
                                    L"wmi_client root\\SecurityCenter2 \"SELECT * FROM AntiVirusProduct\" "
                                    L"displayName productState");
    EXPECT_EQ(client.exit_code, 0u) << client.output;
    EXPECT_EQ(without_returns(client.output),
              among_antivirus("displayName=\"Windows Defender\":VT_BSTR productState=393472:VT_I4\n") +
                  "displayName=\"Orvik Antivirus\":VT_BSTR productState=266240:VT_I4\n");
    EXPECT_THAT(
        seccenter_test::journal_calls("IClientSecurity."),
        ::testing::ElementsAre("IClientSecurity.SetBlanket(authn=10, authz=0, level=3, impersonation=3, "
                               "capabilities=0x0) = 0x00000000"));
}

// WscGetSecurityProviderHealth counts Windows' own products: Defender (an antivirus from Windows 8 on, an
// antispyware product everywhere here, on while its service runs) and Windows Firewall. Security Center
// tracks no antispyware from Windows 10 1607 on; a kind with no product at all is poor.
TEST_F(PublicViewTest, HealthCountsWindowsOwnProducts) {
    const ksn::sysutil::unique_module wscapi(
        LoadLibraryW((seccenter_test::system_folder() + L"wscapi.dll").c_str()));
    ASSERT_TRUE(wscapi);
    const auto health_of = reinterpret_cast<WscGetSecurityProviderHealth_function>(
        reinterpret_cast<void*>(GetProcAddress(wscapi.get(), "WscGetSecurityProviderHealth")));
    ASSERT_TRUE(health_of);
    const auto health = [&](DWORD provider) {
        WSC_SECURITY_PROVIDER_HEALTH answer = static_cast<WSC_SECURITY_PROVIDER_HEALTH>(99);
        EXPECT_EQ(health_of(provider, &answer), S_OK);
        return answer;
    };
    constexpr auto good = WSC_SECURITY_PROVIDER_HEALTH_GOOD, poor = WSC_SECURITY_PROVIDER_HEALTH_POOR,
                   not_monitored = WSC_SECURITY_PROVIDER_HEALTH_NOTMONITORED;
    const WSC_SECURITY_PROVIDER_HEALTH antispyware = WSC_WINDOWS10 ? not_monitored : good,
                                       antispyware_without_defender = WSC_WINDOWS10 ? not_monitored : poor;
    EXPECT_EQ(health(WSC_SECURITY_PROVIDER_ANTIVIRUS), WSC_PRODUCT_LIST ? good : poor)
        << "Defender's antivirus";
    EXPECT_EQ(health(WSC_SECURITY_PROVIDER_ANTISPYWARE), antispyware);
    EXPECT_EQ(health(WSC_SECURITY_PROVIDER_FIREWALL), good) << "Windows Firewall";

    seccenter_test::sc(L"stop WinDefend");
    ASSERT_TRUE(seccenter_test::windows_defender_becomes("STOPPED"))
        << seccenter_test::sc(L"query WinDefend");
    EXPECT_EQ(health(WSC_SECURITY_PROVIDER_ANTIVIRUS), poor);
    EXPECT_EQ(health(WSC_SECURITY_PROVIDER_ANTISPYWARE), antispyware_without_defender);
    seccenter_test::wscctl_ok({L"script", L"windows", L"firewall", L"absent"});
    EXPECT_EQ(health(WSC_SECURITY_PROVIDER_FIREWALL), poor) << "nothing to detect is red";

    // The product's antivirus, on and current, makes the kind good without Defender.
    ASSERT_EQ(svc(L"/svc /register /av_as"), 0u);
    ASSERT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    EXPECT_EQ(health(WSC_SECURITY_PROVIDER_ANTIVIRUS), good);
    EXPECT_EQ(health(WSC_SECURITY_PROVIDER_ANTISPYWARE), antispyware);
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
    // XP's schema: the interface's paths, their parameters and MD5 hashes, which the product leaves unset.
    EXPECT_EQ(
        query(
            "AntiVirusProduct",
            "IsNull(item.pathToUpdateUI) & IsNull(item.updateUIParameters) & IsNull(item.updateUIMd5Hash) & "
            "IsNull(item.pathToEnableOnAccessUI) & IsNull(item.enableOnAccessUIParameters) & "
            "IsNull(item.enableOnAccessUIMd5Hash)"),
        "TrueTrueTrueTrueTrueTrue\n");
    EXPECT_EQ(
        query("FirewallProduct",
              "IsNull(item.pathToEnableUI) & IsNull(item.enableUIParameters) & IsNull(item.enableUIMd5Hash)"),
        "TrueTrueTrue\n");
    // A property list, as monitoring scripts write it.
    EXPECT_EQ(query("FirewallProduct", "item.displayName & \" \" & item.enabled", "", "displayName, enabled"),
              "Orvik Antivirus False\n");
    ASSERT_EQ(svc(L"/svc /unregister /av_as"), 0u);
    EXPECT_EQ(query("AntiVirusProduct", "item.displayName"), "");
    EXPECT_EQ(query("FirewallProduct", "item.displayName"), "Orvik Antivirus\n");
}

#endif

#if WSC_PRODUCT_LIST

// product_list_client's lines, each timestamp checked for its form and shown as TIME.
std::string list_products() {
    const auto result = run_process(wsc_test::bin_folder() + L"product_list_client.exe",
                                    L"product_list_client.exe", {}, 60000);
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    return std::regex_replace(without_returns(result.output),
                              std::regex("timestamp=\"[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                         "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT\""),
                              "timestamp=TIME");
}

#if WSC_WINDOWS10
// IWscProduct2 and IWscProduct3, which products answer on Windows 10.
std::string substatus(const char* scan, const char* settings, const char* protection_update) {
    return std::string("    substatus scan=") + scan + " settings=" + settings +
           " protection_update=" + protection_update +
           " fw_domain=not_set fw_private=not_set fw_public=not_set days_until_expired=0\n";
}
#else
std::string substatus(const char*, const char*, const char*) {
    return "";
}
#endif

TEST_F(PublicViewTest, TheProductListClientListsEveryProductOfEachKind) {
    const std::string defender =
        "name=\"Windows Defender\" state=on signatures=up_to_date default=yes "
        "guid={D68DDC3A-831F-4fae-9E44-DA132C1ACF46} remediation=\"windowsdefender://\" ";
    const std::string unset = substatus("not_set", "not_set", "not_set");
    const std::string firewall_guid = "{5D61AF09-C9B9-56DA-8C3A-5980508EB876}";
    const std::string windows_firewall =
        "firewall name=\"Windows Firewall\" state=on signatures=up_to_date "
        "default=yes guid=" +
        firewall_guid + " remediation=\"(null)\" timestamp=\"(null)\"\n" + unset;
    EXPECT_EQ(list_products(), "antivirus " + defender + "timestamp=TIME\n" + unset + "antispyware " +
                                   defender + "timestamp=\"(null)\"\n" + unset + windows_firewall);

    ASSERT_EQ(svc(L"/svc /register /av_as /firewall"), 0u);
    ASSERT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date /prot_sub:2"), 0u);
    ASSERT_EQ(svc(L"/svc /update /firewall /state:off"), 0u);
    const auto guid = [](const std::string& class_name) {
        const std::string line = query_product(class_name, "item.instanceGuid");
        return line.substr(0, line.size() - 1);
    };
    const std::string passive =
        "name=\"Windows Defender\" state=off signatures=up_to_date default=no "
        "guid={D68DDC3A-831F-4fae-9E44-DA132C1ACF46} remediation=\"windowsdefender://\" ";
    const std::string product =
        std::string("name=\"Orvik Antivirus\" state=on signatures=up_to_date default=yes ") +
        "guid=" + guid("AntiVirusProduct") + " remediation=\"" + relay + "\" ";
    const std::string product_as =
        std::string("name=\"Orvik Antivirus\" state=on signatures=up_to_date default=yes ") +
        "guid=" + guid("AntiSpywareProduct") + " remediation=\"" + relay + "\" ";
    // The firewall's GUID is not in WMI: the listing shows it, in its form.
    std::string listed = list_products();
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(listed, found,
                          std::regex("firewall name=\"Orvik Antivirus\" state=off signatures=up_to_date "
                                     "default=no guid=(" +
                                     guid_form + ") ")))
        << listed;
    EXPECT_EQ(listed,
              "antivirus " + passive + "timestamp=TIME\n" + unset + "antivirus " + product +
                  "timestamp=TIME\n" + substatus("no_action", "no_action", "action_recommended") +
                  "antispyware " + passive + "timestamp=\"(null)\"\n" + unset + "antispyware " + product_as +
                  "timestamp=\"(null)\"\n" + unset + windows_firewall +
                  "firewall name=\"Orvik Antivirus\" state=off signatures=up_to_date default=no guid=" +
                  found[1].str() + " remediation=\"" + relay + "\" timestamp=\"(null)\"\n" + unset);

    ASSERT_EQ(svc(L"/svc /unregister /av_as"), 0u);
    EXPECT_THAT(list_products(),
                ::testing::StartsWith("antivirus " + defender + "timestamp=TIME\n" + unset + "antispyware " +
                                      defender + "timestamp=\"(null)\"\n" + unset + windows_firewall +
                                      "firewall name=\"Orvik Antivirus\""));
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
            EXPECT_EQ(count, 1) << "Windows' own product of the kind";
            Microsoft::WRL::ComPtr<IWscProduct> product;
            EXPECT_EQ(list->get_Item(0, product.GetAddressOf()), S_OK);
            Microsoft::WRL::ComPtr<IWscProduct> past;
            EXPECT_EQ(list->get_Item(1, past.GetAddressOf()), E_INVALIDARG);
            Microsoft::WRL::ComPtr<IWscProduct2> newer;
            EXPECT_EQ(product.As(&newer), WSC_WINDOWS10 ? S_OK : E_NOINTERFACE)
                << "IWscProduct2 is Windows 10's";
        }
    }
    CoUninitialize();
}

// Inventory agents find the class and the interface of the product list as data exports of wscapi.dll.
TEST_F(PublicViewTest, WscapiExportsTheProductListIdentifiersAsData) {
    const ksn::sysutil::unique_module wscapi(
        LoadLibraryW((seccenter_test::system_folder() + L"wscapi.dll").c_str()));
    ASSERT_TRUE(wscapi);
    const auto* clsid = reinterpret_cast<const CLSID*>(GetProcAddress(wscapi.get(), "CLSID_WSCProductList"));
    const auto* iid = reinterpret_cast<const IID*>(GetProcAddress(wscapi.get(), "IID_IWSCProductList"));
    ASSERT_TRUE(clsid && iid) << "an export is missing";
    CLSID expected_clsid{};
    IID expected_iid{};
    ASSERT_EQ(CLSIDFromString(L"{17072F7B-9ABE-4A74-A261-1EB76B55107A}", &expected_clsid), S_OK);
    ASSERT_EQ(IIDFromString(L"{722A338C-6E8E-4E72-AC27-1417FB0C81C2}", &expected_iid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(*clsid, expected_clsid));
    EXPECT_TRUE(IsEqualIID(*iid, expected_iid));

    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        Microsoft::WRL::ComPtr<IWSCProductList> list;
        ASSERT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, *iid,
                                   reinterpret_cast<void**>(list.GetAddressOf())),
                  S_OK);
        EXPECT_EQ(list->Initialize(WSC_SECURITY_PROVIDER_ANTIVIRUS), S_OK);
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
