// wscctl status [--json]: the registered providers as Security Center keeps them (one record per product
// and kind), its service, and the products' WMI instances.
#include <windows.h>

#include <optional>

#include "commands.h"
#include "request.h"
#include "common/service_control.h"
#include "common/store.h"
#include "common/text.h"
#include "common/wmi_store.h"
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

// A property's value in JSON: a string for VT_BSTR, the number for VT_BOOL (-1 or 0), the hexadecimal
// digits of a byte array as a string, null for VT_NULL.
std::wstring json_property_value(const wmi_property& property) {
    if (property.type == VT_BSTR || property.type == (VT_ARRAY | VT_UI1))
        return json_string(property.value);
    if (property.value.empty())
        return L"null";
    return property.value;
}

std::wstring json_wmi_instances(const std::vector<wmi_instance>& instances) {
    std::wstring text = L"  \"wmi_instances\": [";
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const wmi_instance& instance = instances[i];
        text += i ? L",\n    {" : L"\n    {";
        text += format(L"\"namespace\": %s, \"class\": %s, \"instance_guid\": %s, \"last_change\": %s, ",
                       json_string(instance.name_space).c_str(), json_string(instance.class_name).c_str(),
                       json_string(instance.instance_guid).c_str(), json_time(instance.last_change).c_str());
        text += L"\"properties\": [";
        for (std::size_t p = 0; p < instance.properties.size(); ++p) {
            const wmi_property& property = instance.properties[p];
            text += format(L"%s{\"name\": %s, \"type\": %s, \"value\": %s}", p ? L", " : L"",
                           json_string(property.name).c_str(),
                           json_string(variant_type_name(property.type)).c_str(),
                           json_property_value(property).c_str());
        }
        text += L"]}";
    }
    return text + L"\n  ]\n";
}

// The WMI instances below the providers: one heading line each, then its properties with their types.
std::wstring wmi_instances_table(const std::vector<wmi_instance>& instances) {
    std::wstring text = L"\nWMI instances:\n";
    for (const wmi_instance& instance : instances) {
        text += format(L"%s %s.instanceGuid=%s (last change %s)\n", instance.name_space.c_str(),
                       instance.class_name.c_str(), quoted(instance.instance_guid.c_str()).c_str(),
                       format_time(instance.last_change).c_str());
        std::vector<std::vector<std::wstring>> rows{{L"  Property", L"Type", L"Value"}};
        for (const wmi_property& property : instance.properties) {
            rows.push_back({L"  " + property.name, variant_type_name(property.type),
                            property.type == VT_BSTR ? quoted(property.value.c_str()) : property.value});
        }
        text += table(rows);
    }
    return text;
}

void print_json(const std::vector<provider_record>& records, const std::vector<wmi_instance>& instances,
                DWORD state, const std::wstring& start) {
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
        text += format(L"\"registered\": %s, \"last_change\": %s, ", json_time(r.registered).c_str(),
                       json_time(r.last_change).c_str());
        text += format(L"\"instance_guid\": %s, \"reporting_image\": %s}",
                       json_string(r.instance_guid).c_str(), json_string(r.reporting_image).c_str());
    }
    text += records.empty() ? L"]" : L"\n  ]";
    // Only when there are instances, so that the output without them stays as it always was.
    text += instances.empty() ? L"\n" : L",\n" + json_wmi_instances(instances);
    print(text + L"}\n");
}

void print_table(const std::vector<provider_record>& records, const std::vector<wmi_instance>& instances,
                 DWORD state, const std::wstring& start) {
    std::wstring text =
        format(L"Security Center service wscsvc: %s (start %s)\n", service_state_name(state), start.c_str());
    text += format(L"IsDefaultProductEnforced answers: %s\n", default_product_enforced() ? L"yes" : L"no");
    const std::wstring wmi = instances.empty() ? L"" : wmi_instances_table(instances);
    if (records.empty()) {
        print(text + L"No providers registered.\n" + wmi);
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
    print(text + L"\n" + table(rows) + wmi);
}

}  // namespace

int status_command(const status_request& request) {
    const bool json = request.json;
    const DWORD state = service_state();
    DWORD start_type = 0;
    const std::wstring start =
        service_start_type(start_type) ? start_type_name(start_type) : L"not installed";
    const std::vector<provider_record> records = read_providers();
    const std::vector<wmi_instance> instances = read_wmi_instances();
    if (json)
        print_json(records, instances, state, start);
    else
        print_table(records, instances, state, start);
    return 0;
}

}  // namespace seccenter
