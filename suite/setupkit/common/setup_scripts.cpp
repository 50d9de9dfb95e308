#include "common/setup_scripts.h"

#include <system_error>

#include "ksn/sysutil/scoped_handle.h"

namespace setup_standin {

namespace {

constexpr const wchar_t* scripts_key = L"Software\\SetupStandIn\\Scripts";

void check(LSTATUS status, const char* what) {
    if (status != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(status), std::system_category(), what);
}

// False for a missing value, another type or another size. `value` may have been overwritten even
// then, for instance by four bytes of REG_BINARY, so callers must go by the result.
bool read_dword(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD size = sizeof(value), type = 0;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof(value);
}

void write_value(const std::wstring& operation, const wchar_t* name, DWORD value) {
    const std::wstring path = std::wstring(scripts_key) + L"\\" + operation;
    ksn::sysutil::unique_hkey key;
    // Creates the operation's key when it is missing and otherwise leaves its other value alone,
    // so exit code and duration can be set in either order.
    check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                          nullptr),
          "RegCreateKeyExW");
    check(RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
          "RegSetValueExW");
}

}  // namespace

operation_script read_script(const std::wstring& operation) {
    operation_script script;
    script.operation = operation;
    const std::wstring path = std::wstring(scripts_key) + L"\\" + operation;
    ksn::sysutil::unique_hkey key;
    // An operation whose key cannot be opened comes back with only its name filled in.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return script;
    script.has_exit_code = read_dword(key.get(), L"ExitCode", script.exit_code);
    script.has_duration = read_dword(key.get(), L"DurationMs", script.duration_ms);
    return script;
}

std::vector<operation_script> read_scripts() {
    std::vector<operation_script> scripts;
    ksn::sysutil::unique_hkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, scripts_key, 0, KEY_ENUMERATE_SUB_KEYS, key.put()) != ERROR_SUCCESS)
        return scripts;
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // The call replaces `length` with the name's length, so it is set back to the full buffer
        // size for each subkey. Key names have at most 255 characters, which leaves room for the
        // terminating null.
        DWORD length = 256;
        if (RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    for (const std::wstring& name : names)
        scripts.push_back(read_script(name));
    return scripts;
}

void write_exit_code(const std::wstring& operation, DWORD exit_code) {
    write_value(operation, L"ExitCode", exit_code);
}

void write_duration(const std::wstring& operation, DWORD duration_ms) {
    write_value(operation, L"DurationMs", duration_ms);
}

void clear_script(const std::wstring& operation) {
    const std::wstring path = std::wstring(scripts_key) + L"\\" + operation;
    // Removes the key with its values and subkeys; a key that is already gone counts as cleared.
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    if (status != ERROR_FILE_NOT_FOUND)
        check(status, "RegDeleteTreeW");
}

void clear_scripts() {
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, scripts_key);
    if (status != ERROR_FILE_NOT_FOUND)
        check(status, "RegDeleteTreeW");
}

}  // namespace setup_standin
