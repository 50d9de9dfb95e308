// Reporting through WMI end to end, on the Windows versions without Security Center's ISV interfaces
// (5.1 with SP3, 6.0 without a service pack): the antivirus service stand-in starts the relay with /svc
// commands, and the stand-in's WMI instances, its journal and wsc.log show what happened.
#include "standin.h"
#include "support/log_file.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

using seccenter_test::narrow;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using wsc_test::run_process;

const wchar_t* const service = L"C:\\Program Files\\Orvik Software\\Orvik\\OrvikSvc.exe";
const wchar_t* const library = L"C:\\Program Files\\Orvik Software\\Orvik\\wsc.dll";
const wchar_t* const log_file = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";
// Compared as plain text in the status JSON, in the journal and in object paths, so its case and
// its braces have to match what the product writes.
const char* const guid = "{3c8e2f60-9a7d-4e15-8c4b-6d0f1e7a52b9}";  // the orvik brand's instance GUID

#if WSC_WMI_MAJOR < 6
// At run time the literal holds two backslashes, which is one backslash in escaped form. The tests
// search the raw text and never unescape it.
const char* const namespace_json = "root\\\\SecurityCenter";  // as JSON and the journal escape it
// Selects the expectations that depend on the version: how many connections and deletions there
// are, and whether an antispyware instance or log entry is expected at all.
constexpr bool antispyware = false;
#else
const char* const namespace_json = "root\\\\SecurityCenter2";
constexpr bool antispyware = true;
#endif

// The path contains spaces, so it is quoted to stay one argument. The exit code is returned as a
// DWORD, which is why tests cast an expected HRESULT to DWORD before comparing.
DWORD svc(const std::wstring& options) {
    return run_process(service, L"\"" + std::wstring(service) + L"\" " + options, {}, 120000).exit_code;
}

std::string wscctl(const std::vector<std::wstring>& arguments) {
    return seccenter_test::wscctl_ok(arguments);
}

std::vector<std::string> calls(const std::string& start) {
    return seccenter_test::journal_calls(start);
}

// The properties of the product's instance of a class as wscctl status --json lists them ("" when there
// is none), e.g. [{"name": "instanceGuid", "type": "VT_BSTR", "value": "{...}"}, ...].
std::string instance_properties(const std::string& class_name) {
    const std::string json = wscctl({L"status", L"--json"});
    // The head is matched byte for byte, spacing included, and names the namespace, the class and
    // the GUID. An instance under another namespace or GUID therefore counts as none and gives "".
    const std::string head = std::string("{\"namespace\": \"") + namespace_json + "\", \"class\": \"" +
                             class_name + "\", \"instance_guid\": \"" + guid + "\"";
    const std::size_t at = json.find(head);
    if (at == std::string::npos)
        return {};
    // 14 is the length of the searched text: 12 characters for the quoted key, then the colon and
    // the space. The result begins at the opening bracket of the array.
    const std::size_t start = json.find("\"properties\": ", at) + 14;
    // The first "]}" closes the array and the object around it. The + 1 keeps the bracket and
    // drops the brace, so [{...}]} yields [{...}], the form expected_properties builds.
    return json.substr(start, json.find("]}", start) + 1 - start);
}

// Reads the version from the installed library itself, so the expected text follows whatever was
// built. A library without version data gives "(no version)", which shows up in the failed
// comparison.
std::string version_number() {
    DWORD ignored = 0;
    std::vector<BYTE> data(GetFileVersionInfoSizeW(library, &ignored));
    // Will point into data rather than to a copy, so it is only usable while data is alive.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (data.empty() || !GetFileVersionInfoW(library, 0, static_cast<DWORD>(data.size()), data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length))
        return "(no version)";
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

std::string string_property(const char* name, const std::string& value) {
    return std::string("{\"name\": \"") + name + "\", \"type\": \"VT_BSTR\", \"value\": \"" + value + "\"}";
}

// A VT_BOOL holds VARIANT_TRUE as -1, so a product that wrote 1 or another type would fail the
// comparison.
std::string boolean_property(const char* name, bool value) {
    return std::string("{\"name\": \"") + name +
           "\", \"type\": \"VT_BOOL\", \"value\": " + (value ? "-1" : "0") + "}";
}

// The properties the product writes, in its order: the four strings, then the class's booleans.
std::string expected_properties(const std::vector<std::string>& booleans) {
    // The result is compared as one string, so the order of the properties matters as much as
    // their values. The loop below puts the separator before each boolean because the four strings
    // are always there.
    std::string text = "[" + string_property("instanceGuid", guid) + ", " +
                       string_property("displayName", "Orvik Antivirus") + ", " +
                       string_property("companyName", "ORVIK Software") + ", " +
                       string_property("versionNumber", version_number());
    for (const std::string& b : booleans)
        text += ", " + b;
    return text + "]";
}

std::string antivirus(bool up_to_date, bool on) {
    return expected_properties(
        {boolean_property("productUptoDate", up_to_date), boolean_property("onAccessScanningEnabled", on)});
}
// The same two states as antivirus, but this class names the second one productEnabled. The empty
// string returned where the class does not exist equals what instance_properties gives for no
// instance, so callers need no version check.
std::string antispyware_instance(bool up_to_date, bool on) {
    if (!antispyware)
        return "";  // Windows 5.x has no antispyware class
    return expected_properties(
        {boolean_property("productUptoDate", up_to_date), boolean_property("productEnabled", on)});
}
std::string firewall(bool on) {
    return expected_properties({boolean_property("enabled", on)});
}

// Reads the log anew on each call. It searches everything since SetUp deleted the file, not just
// what the latest command wrote.
bool logged(const std::string& text) {
    return wsc_test::log_contains(wsc_test::log_entries(log_file), text);
}

// The log shows the HRESULT as a signed decimal, hence the cast: 0x80041002 becomes -2147217406.
// The closing bracket ties the message to the end of the entry.
std::string exit_entry(HRESULT code, const std::string& message) {
    return "L4 wsc: run [ksn::exceptions::error, code " + std::to_string(static_cast<std::int32_t>(code)) +
           ": " + message + "]";
}

class ReportingWmiTest : public ::testing::Test {
protected:
    // Tests count on starting without instances and without older log entries. The error code
    // overload keeps a log that does not exist yet from throwing.
    void SetUp() override {
        seccenter_test::reset_security_center();
        std::error_code ignored;
        std::filesystem::remove(log_file, ignored);
    }
};

TEST_F(ReportingWmiTest, RegisterWritesEveryInstanceInTheVersionsNamespace) {
    ASSERT_EQ(svc(L"/svc /register /av_as /firewall"), 0u);
    EXPECT_EQ(instance_properties("AntiVirusProduct"), antivirus(true, true));
    EXPECT_EQ(instance_properties("AntiSpywareProduct"), antispyware_instance(true, true));
    EXPECT_EQ(instance_properties("FirewallProduct"), firewall(true));
    // One connection per instance, each to the namespace of the version; nothing through the ISV interfaces.
    const std::string connect = std::string("IWbemLocator.ConnectServer(namespace=\"") + namespace_json +
                                "\", user=(null), locale=(null), flags=0, authority=(null)) = 0x00000000";
    // Each also holds for an empty list, so the count on the next line is what proves that
    // connections were made.
    EXPECT_THAT(calls("IWbemLocator."), Each(connect));
    EXPECT_EQ(calls("IWbemLocator.").size(), antispyware ? 3u : 2u);
    EXPECT_THAT(calls("IWsc"), IsEmpty());
    EXPECT_TRUE(logged("L1 wsc: update_xp AntiVirusProduct"));
    // Compares with the constant instead of expecting true, so on 5.x the entry must be absent.
    EXPECT_EQ(logged("L1 wsc: update_xp AntiSpywareProduct"), antispyware);
    EXPECT_TRUE(logged("L1 wsc: update_xp FirewallProduct"));
}

TEST_F(ReportingWmiTest, UpdatesWriteTheStateWithExactTypes) {
    struct update_case {
        const wchar_t* options;
        std::string antivirus, antispyware, firewall;  // the properties expected afterwards ("" none)
    };
    // The cases run in order without a reset, and each builds on the state the earlier ones left.
    // The third turns the firewall on, so the three antivirus updates after it still expect
    // firewall(true), until the last one turns it off. Snoozed is written just like off, since the
    // classes hold only a boolean.
    const update_case cases[] = {
        {L"/svc /update /firewall /state:off", "", "", firewall(false)},
        {L"/svc /update /firewall /state:snoozed", "", "", firewall(false)},
        {L"/svc /update /firewall /state:on", "", "", firewall(true)},
        {L"/svc /update /av_as /state:snoozed /signatures:out_of_date", antivirus(false, false),
         antispyware_instance(false, false), firewall(true)},
        {L"/svc /update /av_as /state:on /signatures:out_of_date", antivirus(false, true),
         antispyware_instance(false, true), firewall(true)},
        {L"/svc /update /av_as /state:off /signatures:up_to_date", antivirus(true, false),
         antispyware_instance(true, false), firewall(true)},
        {L"/svc /update /av_as /firewall /state:off /signatures:up_to_date", antivirus(true, false),
         antispyware_instance(true, false), firewall(false)},
    };
    for (const update_case& c : cases) {
        EXPECT_EQ(svc(c.options), 0u) << narrow(c.options);
        EXPECT_EQ(instance_properties("AntiVirusProduct"), c.antivirus) << narrow(c.options);
        EXPECT_EQ(instance_properties("AntiSpywareProduct"), c.antispyware) << narrow(c.options);
        EXPECT_EQ(instance_properties("FirewallProduct"), c.firewall) << narrow(c.options);
    }
    // The firewall's instance is spawned empty each time: an update never carries a signature flag into it.
    EXPECT_THAT(calls("IWbemClassObject.Put(class=FirewallProduct, name=\"productUptoDate\""), IsEmpty());
}

TEST_F(ReportingWmiTest, UnregisterDeletesByObjectPath) {
    ASSERT_EQ(svc(L"/svc /register /av_as /firewall"), 0u);
    // Drops the journal of the registration, so what is read below comes from the unregistration
    // alone.
    wscctl({L"journal", L"--clear"});
    EXPECT_EQ(svc(L"/svc /unregister /av_as /firewall"), 0u);
    std::vector<std::string> expected;
    for (const char* class_name : {"AntiVirusProduct", "AntiSpywareProduct", "FirewallProduct"}) {
        if (std::string(class_name) == "AntiSpywareProduct" && !antispyware)
            continue;
        // The object path is Class.instanceGuid="{...}", and the journal escapes its inner quotes.
        // The comparison below covers the order too: antivirus, antispyware where it exists, then
        // firewall.
        expected.push_back(std::string("IWbemServices.DeleteInstance(path=\"") + class_name +
                           ".instanceGuid=\\\"" + guid + "\\\"\", flags=0) = 0x00000000");
    }
    EXPECT_EQ(calls("IWbemServices.DeleteInstance("), expected);
    // The key itself must be gone, which shows that no instance of any class is left.
    EXPECT_THAT(wscctl({L"status", L"--json"}), Not(HasSubstr("wmi_instances")));
    EXPECT_TRUE(logged("L1 wsc: unregistration_xp FirewallProduct"));
}

// The Defender policy is switched on the ISV path only: reporting through WMI leaves it alone in both
// directions, also on 6.0 without a service pack, whose version would otherwise qualify.
TEST_F(ReportingWmiTest, DefenderPolicyIsLeftAlone) {
    const wchar_t* const policy_key = L"SOFTWARE\\Policies\\Microsoft\\Windows Defender";
    // Starts without the policy, whatever an earlier test or the system left. The result is
    // ignored because the key may not exist.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, policy_key);
    const auto policy_written = [&] {
        DWORD value = 0;
        DWORD size = sizeof value;
        // Anything but "not found" counts as written: RRF_RT_ANY accepts every type, and a value
        // too large for the buffer gives a different error. A missing key also answers "not
        // found".
        return RegGetValueW(HKEY_LOCAL_MACHINE, policy_key, L"DisableAntiSpyware", RRF_RT_ANY, nullptr,
                            &value, &size) != ERROR_FILE_NOT_FOUND;
    };
    EXPECT_EQ(svc(L"/svc /update /av_as /state:on /signatures:up_to_date"), 0u);
    EXPECT_FALSE(policy_written());
    // Succeeds only because the update before it created the instances; without them the deletion
    // would end with WBEM_E_NOT_FOUND.
    EXPECT_EQ(svc(L"/svc /unregister /av_as"), 0u);
    EXPECT_FALSE(policy_written());
    EXPECT_FALSE(logged("disabling windows defender"));
    EXPECT_FALSE(logged("enabling windows defender"));
    EXPECT_FALSE(logged("windows defender operation succeeded"));
}

TEST_F(ReportingWmiTest, DeletingWhatWasNeverRegisteredEndsTheCommand) {
    constexpr HRESULT not_found = static_cast<HRESULT>(0x80041002);  // WBEM_E_NOT_FOUND
    EXPECT_EQ(svc(L"/svc /unregister /firewall"), static_cast<DWORD>(not_found));
    EXPECT_EQ(svc(L"/svc /unregister /av_as"), static_cast<DWORD>(not_found));
    // The antivirus's failure ends the command before the antispyware is asked.
    EXPECT_EQ(calls("IWbemServices.DeleteInstance(path=\"AntiSpywareProduct").size(), 0u);
    EXPECT_TRUE(logged(exit_entry(not_found, "wmi DeleteInstance")));
}

// Each step's failure ends the command with its HRESULT and message, and writes nothing.
TEST_F(ReportingWmiTest, EveryFailureEndsTheCommandWithItsHresult) {
    struct failure_case {
        // The call that is scripted to fail; answer is the HRESULT it then returns, and options
        // the command that gets as far as that call.
        const wchar_t* target;
        HRESULT answer;
        const wchar_t* options;
        const char* message;
    };
    // The first five rows follow a report step by step: connect, get the class, spawn an instance,
    // put a property, write the instance. In the last row nothing is registered, so the deletion
    // would fail anyway, but with 0x80041002; seeing 0x80041001 shows that the scripted answer
    // came through.
    const failure_case cases[] = {
        {L"ConnectServer", static_cast<HRESULT>(0x8004100E), L"/svc /register /firewall",
         "wbem_locator->ConnectServer"},
        {L"IWbemServices.GetObject", static_cast<HRESULT>(0x80041010), L"/svc /register /av_as",
         "wmi GetObjectW"},
        {L"SpawnInstance", static_cast<HRESULT>(0x80041016), L"/svc /update /firewall /state:on",
         "wmi SpawnInstance"},
        {L"IWbemClassObject.Put", static_cast<HRESULT>(0x80041005),
         L"/svc /update /av_as /state:on /signatures:up_to_date", "wmi Put prop failed: instanceGuid"},
        {L"PutInstance", static_cast<HRESULT>(0x80041003), L"/svc /register /firewall",
         "update status PutInstance"},
        {L"IWbemServices.DeleteInstance", static_cast<HRESULT>(0x80041001), L"/svc /unregister /firewall",
         "wmi DeleteInstance"},
    };
    for (const failure_case& c : cases) {
        seccenter_test::reset_security_center();
        // Without the cast to unsigned the HRESULT would be passed as a negative number;
        // 0x8004100E goes out as 2147749902.
        wscctl({L"script", c.target, L"fail", L"1", std::to_wstring(static_cast<std::uint32_t>(c.answer))});
        EXPECT_EQ(svc(c.options), static_cast<DWORD>(c.answer)) << narrow(c.target);
        // The log is not deleted between cases. An earlier entry cannot satisfy this check,
        // because each case has its own code and message.
        EXPECT_TRUE(logged(exit_entry(c.answer, c.message)))
            << narrow(c.target) << ": " << testing::PrintToString(wsc_test::log_entries(log_file));
        EXPECT_THAT(wscctl({L"status", L"--json"}), Not(HasSubstr("wmi_instances"))) << narrow(c.target);
    }
}

TEST_F(ReportingWmiTest, FailedPutStopsBeforeTheInstanceIsWritten) {
    // Fails the Put of one named property, so the properties before it succeed. The script is not
    // cleared before the second registration below, which succeeds, so it covers a single failure.
    wscctl({L"script", L"Put(enabled)", L"fail", L"1", L"0x80041008"});
    EXPECT_EQ(svc(L"/svc /register /firewall"), 0x80041008u);
    EXPECT_TRUE(logged(exit_entry(static_cast<HRESULT>(0x80041008), "wmi Put prop failed: enabled")));
    const std::vector<std::string> puts = calls("IWbemClassObject.Put(");
    // Four strings and then the boolean. This has to be an ASSERT, since puts.back() on an empty
    // list is undefined.
    ASSERT_EQ(puts.size(), 5u) << testing::PrintToString(puts);
    EXPECT_THAT(puts.back(), HasSubstr("name=\"enabled\", value=VT_BOOL -1, type=0, flags=0) = 0x80041008"));
    // Put only changes the object held by the client, and PutInstance is what stores it. The four
    // properties already set therefore leave nothing behind.
    EXPECT_THAT(calls("IWbemServices.PutInstance("), IsEmpty());
    // The next report goes through whole.
    EXPECT_EQ(svc(L"/svc /register /firewall"), 0u);
    EXPECT_EQ(instance_properties("FirewallProduct"), firewall(true));
}

}  // namespace
