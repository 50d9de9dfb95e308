// wscctl status [--json]: the providers as Security Center shows them, and its service.
#include <windows.h>

#include <optional>

#include "commands.h"
#include "request.h"
#include "common/service_control.h"
#include "common/store.h"
#include "common/text.h"
#include "output.h"

namespace seccenter {

namespace {

std::wstring state_name(DWORD state) {
    constexpr const wchar_t* names[] = {L"on", L"off", L"snoozed", L"expired"};
    return state < std::size(names) ? names[state] : format(L"%lu", state);
}

std::wstring signatures_name(DWORD up_to_date) {
    return up_to_date ? L"up_to_date" : L"out_of_date";
}

std::wstring substatus_name(DWORD value) {
    constexpr const wchar_t* names[] = {L"not_set", L"no_action", L"action_recommended", L"action_needed"};
    return value < std::size(names) ? names[value] : format(L"%lu", value);
}

std::wstring shown(const std::optional<DWORD>& value, std::wstring (*name)(DWORD)) {
    return value ? name(*value) : L"-";
}

std::wstring json_value(const std::optional<DWORD>& value, std::wstring (*name)(DWORD)) {
    return value ? json_string(name(*value)) : L"null";
}

std::wstring json_time(std::uint64_t ticks) {
    return ticks ? json_string(format_time(ticks)) : L"null";
}

std::vector<provider_record> providers() {
    std::vector<provider_record> records;
    for (const product_kind kind : all_kinds) {
        if (auto record = read_provider(kind))
            records.push_back(std::move(*record));
    }
    return records;
}

void print_json(const std::vector<provider_record>& records, DWORD state, const std::wstring& start) {
    std::wstring text = L"{\n";
    text += format(L"  \"service\": {\"name\": \"wscsvc\", \"state\": %s, \"start\": %s},\n",
                   json_string(service_state_name(state)).c_str(), json_string(start).c_str());
    text += format(L"  \"default_product_enforced\": %s,\n", default_product_enforced() ? L"true" : L"false");
    text += L"  \"providers\": [";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const provider_record& r = records[i];
        text += i ? L",\n    {" : L"\n    {";
        text += format(L"\"kind\": %s, \"display_name\": %s, \"path\": %s, \"interface\": %s, ",
                       json_string(kind_name(r.kind)).c_str(), json_string(r.display_name).c_str(),
                       json_string(r.path).c_str(), json_string(r.interface_name).c_str());
        text += format(L"\"state\": %s, \"signatures\": %s, ", json_value(r.state, state_name).c_str(),
                       json_value(r.signatures_up_to_date, signatures_name).c_str());
        text += format(
            L"\"scan_substatus\": %s, \"settings_substatus\": %s, \"protection_update_substatus\": %s, ",
            json_value(r.scan_substatus, substatus_name).c_str(),
            json_value(r.settings_substatus, substatus_name).c_str(),
            json_value(r.protection_update_substatus, substatus_name).c_str());
        text += format(L"\"default_product_requests\": %lu, \"last_default_product_request\": %s, ",
                       r.default_product_requests, json_time(r.last_default_product_request).c_str());
        text += format(L"\"registered\": %s, \"last_change\": %s}", json_time(r.registered).c_str(),
                       json_time(r.last_change).c_str());
    }
    text += records.empty() ? L"]\n}\n" : L"\n  ]\n}\n";
    print(text);
}

void print_table(const std::vector<provider_record>& records, DWORD state, const std::wstring& start) {
    std::wstring text =
        format(L"Security Center service wscsvc: %s (start %s)\n", service_state_name(state), start.c_str());
    text += format(L"IsDefaultProductEnforced answers: %s\n", default_product_enforced() ? L"yes" : L"no");
    if (records.empty()) {
        print(text + L"No providers registered.\n");
        return;
    }
    std::vector<std::vector<std::wstring>> rows{{L"Kind", L"Display name", L"Path", L"State", L"Signatures",
                                                 L"Scan", L"Settings", L"Protection update",
                                                 L"Default requests", L"Last change"}};
    for (const provider_record& r : records) {
        rows.push_back({kind_name(r.kind), r.display_name, r.path, shown(r.state, state_name),
                        shown(r.signatures_up_to_date, signatures_name),
                        shown(r.scan_substatus, substatus_name), shown(r.settings_substatus, substatus_name),
                        shown(r.protection_update_substatus, substatus_name),
                        format(L"%lu", r.default_product_requests), format_time(r.last_change)});
    }
    print(text + L"\n" + table(rows));
}

}  // namespace

int status_command(const status_request& request) {
    const bool json = request.json;
    const DWORD state = service_state();
    DWORD start_type = 0;
    const std::wstring start =
        service_start_type(start_type) ? start_type_name(start_type) : L"not installed";
    const std::vector<provider_record> records = providers();
    if (json)
        print_json(records, state, start);
    else
        print_table(records, state, start);
    return 0;
}

}  // namespace seccenter
