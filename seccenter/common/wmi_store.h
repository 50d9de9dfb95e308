#pragma once
// The Security Center's WMI instances (AntiVirusProduct, AntiSpywareProduct, FirewallProduct), kept with
// the rest of its state under HKLM\SOFTWARE\SecurityCenterStandIn\Wmi\<namespace>\<class>\<instanceGuid>,
// each property with its variant type and value, in the order the product set them. Failures raise
// std::system_error.

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <vector>

namespace seccenter {

// One property as it was Put: a string for VT_BSTR, the decimal VARIANT_BOOL (-1 or 0) for VT_BOOL, two
// hexadecimal digits a byte for VT_ARRAY | VT_UI1, empty for VT_NULL.
struct wmi_property {
    std::wstring name;
    VARTYPE type = VT_NULL;
    std::wstring value;
};

struct wmi_instance {
    std::wstring name_space;  // "root\SecurityCenter2"
    std::wstring class_name;
    std::wstring instance_guid;
    std::vector<wmi_property> properties;
    std::uint64_t last_change = 0;  // FILETIME ticks
};

// The PutInstance flags the store tells apart.
enum class wmi_put_mode { create_or_update, update_only, create_only };
enum class wmi_put_result { written, already_exists, not_found };

// Whether the text can name an instance's key in the store (not empty, no backslash, at most 200
// characters).
bool storable_key(const std::wstring& text);

// Writes the instance, replacing every property of an earlier one with the same key.
wmi_put_result put_wmi_instance(const wmi_instance& instance, wmi_put_mode mode);
// False when there was no such instance.
bool delete_wmi_instance(const std::wstring& name_space, const std::wstring& class_name,
                         const std::wstring& instance_guid);
// Every instance, by namespace, class and key.
std::vector<wmi_instance> read_wmi_instances();

// "VT_BSTR", "VT_BOOL", "VT_NULL", "VT_ARRAY|VT_UI1", or "VT_<number>" for others.
std::wstring variant_type_name(VARTYPE type);

}  // namespace seccenter
