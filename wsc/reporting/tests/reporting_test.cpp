#include "reporting_test.h"

#include "framework/process_values.h"
#include "framework/log.h"
#include "sysutil/registry.h"

#include <objbase.h>

#include <sstream>

namespace ksn::wsc {

void ReportingTest::SetUp() {
    seccenter_test::reset_security_center();
    // The library reports from inside the test process, which is not a signed caller.
    seccenter_test::serve_any_caller();
    product_display_name = test_display_name;
    wsc_registry_subkey = test_registry_subkey;
    sysutil::registry::delete_key_tree(HKEY_LOCAL_MACHINE, test_registry_subkey, 0);
    if (enter_multithreaded_apartment_) {
        com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        ASSERT_TRUE(com_) << "CoInitializeEx failed";
    }
    log::set_file((logs_.path() / L"wsc.log").wstring(), 4194304, 0, 1);
}

void ReportingTest::TearDown() {
    if (com_)
        CoUninitialize();
}

std::vector<std::string> ReportingTest::calls() {
    std::vector<std::string> result;
    std::istringstream lines(wscctl({L"journal"}));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // TIME PID TID CALL = RESULT
        std::size_t start = 0;
        for (int field = 0; field < 3 && start != std::string::npos; ++field)
            start = line.find(' ', start + 1);
        if (start == std::string::npos)
            continue;
        const std::string call = line.substr(start + 1);
        if (call.rfind("wscapi.", 0) == 0 || call.rfind("wscctl.", 0) == 0)
            continue;
        result.push_back(call);
    }
    return result;
}

std::vector<std::string> ReportingTest::calls_of(const std::string& start) {
    std::vector<std::string> result;
    for (const std::string& call : calls()) {
        if (call.rfind(start, 0) == 0)
            result.push_back(call);
    }
    return result;
}

std::string ReportingTest::wscctl(const std::vector<std::wstring>& arguments) {
    const auto result = seccenter_test::wscctl(arguments);
    EXPECT_EQ(result.exit_code, 0u) << "wscctl " << seccenter_test::narrow(arguments.front()) << ": "
                                    << result.output;
    return result.output;
}

std::string ReportingTest::provider(const std::string& kind) {
    const std::string json = wscctl({L"status", L"--json"});
    const std::size_t at = json.find("{\"kind\": \"" + kind + "\"");
    if (at == std::string::npos)
        return {};
    return json.substr(at, json.find('}', at) - at + 1);
}

std::wstring ReportingTest::registered_name(const wchar_t* value_name) {
    std::wstring value;
    if (!sysutil::registry::read_string(HKEY_LOCAL_MACHINE, test_registry_subkey, value_name, 0, value))
        return L"<absent>";
    return value;
}

std::string ReportingTest::service_status() {
    return wscctl({L"service", L"status"});
}

std::vector<std::string> ReportingTest::entries() const {
    return wsc_test::log_entries(logs_.path() / L"wsc.log");
}

}  // namespace ksn::wsc
