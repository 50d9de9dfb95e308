#include "wmi_store.h"

#include <system_error>

#include "standin_common/registry.h"
#include "store.h"
#include "ksn/sysutil/scoped_handle.h"
#include "text.h"

namespace seccenter {

namespace {

using ksn::sysutil::unique_hkey;
using namespace standin;

std::wstring wmi_root() {
    return std::wstring(store_key_path) + L"\\Wmi";
}

// The namespace brings its own backslash, so root\SecurityCenter2 becomes two key levels;
// read_wmi_instances relies on that depth.
std::wstring instance_key_path(const std::wstring& name_space, const std::wstring& class_name,
                               const std::wstring& instance_guid) {
    return wmi_root() + L"\\" + name_space + L"\\" + class_name + L"\\" + instance_guid;
}

// A field of the properties value: backslashes, tabs and NULs escaped, so that each property is one
// string of the REG_MULTI_SZ.
std::wstring escape(const std::wstring& field) {
    // Tab separates the fields of a property and NUL ends it, so neither may appear raw. The
    // backslash is doubled so that a literal backslash followed by t does not come back as a tab.
    std::wstring result;
    for (const wchar_t c : field) {
        if (c == L'\\')
            result += L"\\\\";
        else if (c == L'\t')
            result += L"\\t";
        else if (c == L'\0')
            result += L"\\0";
        else
            result += c;
    }
    return result;
}

std::wstring unescape(const std::wstring& field) {
    std::wstring result;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept as it is.
        if (field[i] != L'\\' || i + 1 == field.size()) {
            result += field[i];
            continue;
        }
        const wchar_t next = field[++i];
        // Any character other than t and 0 stands for itself, which is also how a doubled
        // backslash becomes a single one.
        result += next == L't' ? L'\t' : next == L'0' ? L'\0' : next;
    }
    return result;
}

// Each property becomes name, tab, decimal type, tab, value, NUL, and one more NUL closes the
// list. A VT_BSTR (8) property a with the value b gives a, tab, 8, tab, b, NUL, NUL. The order of
// the vector is kept.
std::wstring encode_properties(const std::vector<wmi_property>& properties) {
    std::wstring data;
    for (const wmi_property& p : properties)
        data += escape(p.name) + L"\t" + std::to_wstring(p.type) + L"\t" + escape(p.value) + L'\0';
    return data + L'\0';
}

std::vector<wmi_property> decode_properties(const std::wstring& data) {
    std::vector<wmi_property> properties;
    std::size_t start = 0;
    // An empty string marks the end of the list. No property can look like that, because even one
    // with an empty name and value has its two tabs.
    while (start < data.size() && data[start] != L'\0') {
        const std::size_t end = data.find(L'\0', start);
        const std::wstring entry = data.substr(start, end - start);
        // Without a closing NUL the last entry runs to the end of the data, and start moves there
        // so that the loop ends.
        start = end == std::wstring::npos ? data.size() : end + 1;
        const std::size_t first = entry.find(L'\t');
        const std::size_t second = first == std::wstring::npos ? first : entry.find(L'\t', first + 1);
        // An entry with fewer than two tabs is skipped and the ones after it are still read.
        // Further tabs would stay in the value, as only the first two split the entry.
        if (second == std::wstring::npos)
            continue;
        properties.push_back(
            {unescape(entry.substr(0, first)),
             static_cast<VARTYPE>(wcstoul(entry.substr(first + 1, second - first - 1).c_str(), nullptr, 10)),
             unescape(entry.substr(second + 1))});
    }
    return properties;
}

}  // namespace

// The text has to be one component of a key path: a backslash would add a level that
// read_wmi_instances does not expect, and a NUL would cut the name short. The length limit stays
// below the registry's 255 characters for a key name.
bool storable_key(const std::wstring& text) {
    return !text.empty() && text.size() <= 200 && text.find(L'\\') == std::wstring::npos &&
           text.find(L'\0') == std::wstring::npos;
}

wmi_put_result put_wmi_instance(const wmi_instance& instance, wmi_put_mode mode) {
    const store_lock lock;
    const std::wstring path =
        instance_key_path(instance.name_space, instance.class_name, instance.instance_guid);
    // Tested before create_key, which would make the key exist and hide the difference between the
    // modes.
    const bool exists = static_cast<bool>(open_key(path));
    if (exists && mode == wmi_put_mode::create_only)
        return wmi_put_result::already_exists;
    if (!exists && mode == wmi_put_mode::update_only)
        return wmi_put_result::not_found;
    const unique_hkey key = create_key(path);
    // All properties sit in this one value, so writing it also drops those that the new instance
    // no longer has.
    write_multi_string(key.get(), L"Properties", encode_properties(instance.properties));
    write_string(key.get(), L"InstanceGuid", instance.instance_guid);
    write_qword(key.get(), L"LastChange", now_ticks());
    return wmi_put_result::written;
}

bool delete_wmi_instance(const std::wstring& name_space, const std::wstring& class_name,
                         const std::wstring& instance_guid) {
    const store_lock lock;
    const std::wstring path = instance_key_path(name_space, class_name, instance_guid);
    if (!open_key(path))
        return false;
    delete_tree(path);
    return true;
}

std::vector<wmi_instance> read_wmi_instances() {
    const store_lock lock;
    std::vector<wmi_instance> instances;
    // Namespaces are two levels deep (root\SecurityCenter), classes and keys one each.
    for (const std::wstring& root : subkeys(wmi_root())) {
        for (const std::wstring& leaf : subkeys(wmi_root() + L"\\" + root)) {
            const std::wstring name_space = root + L"\\" + leaf;
            for (const std::wstring& class_name : subkeys(wmi_root() + L"\\" + name_space)) {
                for (const std::wstring& key_name :
                     subkeys(wmi_root() + L"\\" + name_space + L"\\" + class_name)) {
                    const unique_hkey key = open_key(instance_key_path(name_space, class_name, key_name));
                    if (!key)
                        continue;
                    wmi_instance instance;
                    instance.name_space = name_space;
                    instance.class_name = class_name;
                    instance.instance_guid = read_string(key.get(), L"InstanceGuid");
                    // An instance without a stored GUID is listed under its key name, which
                    // put_wmi_instance takes from the same GUID.
                    if (instance.instance_guid.empty())
                        instance.instance_guid = key_name;
                    instance.properties =
                        decode_properties(read_raw(key.get(), L"Properties").value_or(std::wstring()));
                    instance.last_change = read_qword(key.get(), L"LastChange");
                    instances.push_back(std::move(instance));
                }
            }
        }
    }
    return instances;
}

std::wstring variant_type_name(VARTYPE type) {
    switch (type) {
        case VT_EMPTY:
            return L"VT_EMPTY";
        case VT_NULL:
            return L"VT_NULL";
        case VT_BSTR:
            return L"VT_BSTR";
        case VT_BOOL:
            return L"VT_BOOL";
        case VT_I4:
            return L"VT_I4";
        case VT_UI4:
            return L"VT_UI4";
        case VT_I2:
            return L"VT_I2";
        case VT_UI1:
            return L"VT_UI1";
        case VT_ARRAY | VT_UI1:
            return L"VT_ARRAY|VT_UI1";
        default:
            return format(L"VT_%u", static_cast<unsigned>(type));
    }
}

}  // namespace seccenter
