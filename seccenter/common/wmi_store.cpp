#include "wmi_store.h"

#include <system_error>

#include "store.h"
#include "sysutil/scoped_handle.h"
#include "text.h"

namespace seccenter {

namespace {

using ksn::sysutil::unique_hkey;

void check(LSTATUS status, const char* what) {
    if (status != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(status), std::system_category(), what);
}

std::wstring wmi_root() {
    return std::wstring(store_key_path) + L"\\Wmi";
}

std::wstring instance_key_path(const std::wstring& name_space, const std::wstring& class_name,
                               const std::wstring& instance_guid) {
    return wmi_root() + L"\\" + name_space + L"\\" + class_name + L"\\" + instance_guid;
}

unique_hkey open_key(const std::wstring& path) {
    unique_hkey key;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put());
    if (status == ERROR_FILE_NOT_FOUND)
        return {};
    check(status, "RegOpenKeyExW");
    return key;
}

std::vector<std::wstring> subkeys(const std::wstring& path) {
    std::vector<std::wstring> names;
    const unique_hkey key = open_key(path);
    if (!key)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = static_cast<DWORD>(std::size(name));
        const LSTATUS status =
            RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return names;
        check(status, "RegEnumKeyExW");
        names.emplace_back(name, length);
    }
}

// A field of the properties value: backslashes, tabs and NULs escaped, so that each property is one
// string of the REG_MULTI_SZ.
std::wstring escape(const std::wstring& field) {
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
        if (field[i] != L'\\' || i + 1 == field.size()) {
            result += field[i];
            continue;
        }
        const wchar_t next = field[++i];
        result += next == L't' ? L'\t' : next == L'0' ? L'\0' : next;
    }
    return result;
}

std::wstring encode_properties(const std::vector<wmi_property>& properties) {
    std::wstring data;
    for (const wmi_property& p : properties)
        data += escape(p.name) + L"\t" + std::to_wstring(p.type) + L"\t" + escape(p.value) + L'\0';
    return data + L'\0';
}

std::vector<wmi_property> decode_properties(const std::wstring& data) {
    std::vector<wmi_property> properties;
    std::size_t start = 0;
    while (start < data.size() && data[start] != L'\0') {
        const std::size_t end = data.find(L'\0', start);
        const std::wstring entry = data.substr(start, end - start);
        start = end == std::wstring::npos ? data.size() : end + 1;
        const std::size_t first = entry.find(L'\t');
        const std::size_t second = first == std::wstring::npos ? first : entry.find(L'\t', first + 1);
        if (second == std::wstring::npos)
            continue;
        properties.push_back(
            {unescape(entry.substr(0, first)),
             static_cast<VARTYPE>(wcstoul(entry.substr(first + 1, second - first - 1).c_str(), nullptr, 10)),
             unescape(entry.substr(second + 1))});
    }
    return properties;
}

std::wstring read_raw(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND)
        return {};
    check(status, "RegQueryValueExW");
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    check(RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size),
          "RegQueryValueExW");
    value.resize(size / sizeof(wchar_t));
    return value;
}

std::uint64_t read_qword(HKEY key, const wchar_t* name) {
    std::uint64_t value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return 0;
    return value;
}

}  // namespace

bool storable_key(const std::wstring& text) {
    return !text.empty() && text.size() <= 200 && text.find(L'\\') == std::wstring::npos &&
           text.find(L'\0') == std::wstring::npos;
}

wmi_put_result put_wmi_instance(const wmi_instance& instance, wmi_put_mode mode) {
    const store_lock lock;
    const std::wstring path =
        instance_key_path(instance.name_space, instance.class_name, instance.instance_guid);
    const bool exists = static_cast<bool>(open_key(path));
    if (exists && mode == wmi_put_mode::create_only)
        return wmi_put_result::already_exists;
    if (!exists && mode == wmi_put_mode::update_only)
        return wmi_put_result::not_found;
    unique_hkey key;
    check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                          nullptr),
          "RegCreateKeyExW");
    const std::wstring properties = encode_properties(instance.properties);
    check(RegSetValueExW(key.get(), L"Properties", 0, REG_MULTI_SZ,
                         reinterpret_cast<const BYTE*>(properties.data()),
                         static_cast<DWORD>(properties.size() * sizeof(wchar_t))),
          "RegSetValueExW");
    check(RegSetValueExW(key.get(), L"InstanceGuid", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(instance.instance_guid.c_str()),
                         static_cast<DWORD>((instance.instance_guid.size() + 1) * sizeof(wchar_t))),
          "RegSetValueExW");
    const std::uint64_t now = now_ticks();
    check(RegSetValueExW(key.get(), L"LastChange", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&now),
                         sizeof(now)),
          "RegSetValueExW");
    return wmi_put_result::written;
}

bool delete_wmi_instance(const std::wstring& name_space, const std::wstring& class_name,
                         const std::wstring& instance_guid) {
    const store_lock lock;
    const std::wstring path = instance_key_path(name_space, class_name, instance_guid);
    if (!open_key(path))
        return false;
    check(RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()), "RegDeleteTreeW");
    const LSTATUS removed = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    if (removed != ERROR_FILE_NOT_FOUND)
        check(removed, "RegDeleteKeyW");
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
                    instance.instance_guid = read_raw(key.get(), L"InstanceGuid");
                    while (!instance.instance_guid.empty() && instance.instance_guid.back() == L'\0')
                        instance.instance_guid.pop_back();
                    if (instance.instance_guid.empty())
                        instance.instance_guid = key_name;
                    instance.properties = decode_properties(read_raw(key.get(), L"Properties"));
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
        default:
            return format(L"VT_%u", static_cast<unsigned>(type));
    }
}

}  // namespace seccenter
