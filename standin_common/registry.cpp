/*
 * Wraps the Win32 registry calls for keys under HKEY_LOCAL_MACHINE. Functions that take a path
 * open or create the key themselves, while the value readers and writers use a handle that the
 * caller supplies and keeps open. Failures become exceptions in check_status, but functions that
 * tolerate absence test for ERROR_FILE_NOT_FOUND first. That order is what separates a missing key
 * or value from a real error.
 */
#include "standin_common/registry.h"

#include <system_error>

namespace standin {

using ksn::sysutil::unique_hkey;

// Registry functions return their error code directly, so the status is passed in and GetLastError
// is not consulted.
void check_status(LSTATUS status, const char* what) {
    if (status != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(status), std::system_category(), what);
}

unique_hkey create_key(const std::wstring& path) {
    unique_hkey key;
    check_status(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                 nullptr, key.put(), nullptr),
                 "RegCreateKeyExW");
    return key;
}

unique_hkey open_key(const std::wstring& path, REGSAM access) {
    unique_hkey key;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key.put());
    if (status == ERROR_FILE_NOT_FOUND)
        return {};
    check_status(status, "RegOpenKeyExW");
    return key;
}

std::vector<std::wstring> subkeys(const std::wstring& path) {
    std::vector<std::wstring> names;
    const unique_hkey key = open_key(path);
    if (!key)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Set anew on each pass, because the call reads the buffer size here and overwrites it
        // with the name's length, terminator excluded. 256 holds the longest key name, 255
        // characters, and its null.
        DWORD length = static_cast<DWORD>(std::size(name));
        const LSTATUS status =
            RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return names;
        check_status(status, "RegEnumKeyExW");
        names.emplace_back(name, length);
    }
}

void delete_tree(const std::wstring& path) {
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    if (status != ERROR_FILE_NOT_FOUND)
        check_status(status, "RegDeleteTreeW");
    // RegDeleteTreeW empties the key; the key itself goes separately.
    const LSTATUS removed = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    // Absence is accepted again, whether the path was missing from the start or is gone by now.
    if (removed != ERROR_FILE_NOT_FOUND)
        check_status(removed, "RegDeleteKeyW");
}

void delete_value(const std::wstring& path, const wchar_t* name) {
    const unique_hkey key = open_key(path, KEY_WRITE);
    if (!key)
        return;
    const LSTATUS status = RegDeleteValueW(key.get(), name);
    if (status != ERROR_FILE_NOT_FOUND)
        check_status(status, "RegDeleteValueW");
}

std::optional<DWORD> read_dword(HKEY key, const wchar_t* name) {
    DWORD value = 0, size = sizeof(value), type = 0;
    const LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // Data of another type that fits gives nullopt: a REG_SZ of "1" takes 4 bytes and ends here.
    // Data longer than 4 bytes fails with ERROR_MORE_DATA whatever its type, and raises below.
    if (status == ERROR_FILE_NOT_FOUND || (status == ERROR_SUCCESS && type != REG_DWORD))
        return std::nullopt;
    check_status(status, "RegQueryValueExW");
    return value;
}

std::uint64_t read_qword(HKEY key, const wchar_t* name) {
    std::uint64_t value = 0;
    DWORD size = sizeof(value), type = 0;
    const LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // A REG_DWORD fits in the 8 bytes but fails the type test and gives 0, so the result alone
    // can't tell a stored 0 from an absent value.
    if (status == ERROR_FILE_NOT_FOUND || (status == ERROR_SUCCESS && type != REG_QWORD))
        return 0;
    check_status(status, "RegQueryValueExW");
    return value;
}

std::optional<std::wstring> read_raw(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    check_status(status, "RegQueryValueExW");
    // One extra character keeps the buffer non-empty for a value of 0 bytes. If the data outgrows
    // it before the second query, that query fails with ERROR_MORE_DATA and raises.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size);
    check_status(status, "RegQueryValueExW");
    value.resize(size / sizeof(wchar_t));
    return value;
}

std::wstring read_string(HKEY key, const wchar_t* name) {
    std::wstring value = read_raw(key, name).value_or(std::wstring());
    // Only trailing nulls go; "a\0b\0\0" becomes "a\0b", with the inner one kept.
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return value;
}

void write_dword(HKEY key, const wchar_t* name, DWORD value) {
    check_status(
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
        "RegSetValueExW");
}

void write_qword(HKEY key, const wchar_t* name, std::uint64_t value) {
    check_status(
        RegSetValueExW(key, name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
        "RegSetValueExW");
}

void write_string(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The + 1 counts the terminator that c_str() supplies: "text" is stored as 5 * 2 = 10 bytes.
    check_status(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                 "RegSetValueExW");
}

void write_multi_string(HKEY key, const wchar_t* name, const std::wstring& data) {
    check_status(RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                static_cast<DWORD>(data.size() * sizeof(wchar_t))),
                 "RegSetValueExW");
}

}  // namespace standin
