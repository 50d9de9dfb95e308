#include "registry_settings.h"

#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <system_error>

extern "C" IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier): the linker's name

namespace ksn::settings {

namespace {

[[noreturn]] void raise_system_error(LSTATUS status, const char* what) {
    throw std::system_error(static_cast<int>(status), std::system_category(), what);
}

std::wstring own_file() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // Passing __ImageBase asks for the module this code is linked into, not for the program
        // that loaded it.
        const DWORD length = GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), path.data(),
                                                static_cast<DWORD>(path.size()));
        if (length == 0)
            raise_system_error(static_cast<LSTATUS>(GetLastError()), "GetModuleFileNameW");
        // A length equal to the buffer's size means the path was cut short, so only a smaller one
        // is accepted; otherwise the buffer doubles, from 260 to 520, and the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The last two folder names of the module's path (fewer when the path has fewer).
std::wstring installation_subkey(const std::wstring& file) {
    std::wstring folders = file.substr(0, file.find_last_of(L"\\/") + 1);
    std::wstring result;
    for (int taken = 0; taken < 2 && !folders.empty(); ++taken) {
        folders.pop_back();  // the separator ending the folder
        const std::size_t start = folders.find_last_of(L"\\/");
        const std::wstring name = folders.substr(start == std::wstring::npos ? 0 : start + 1);
        if (name.empty() || name.back() == L':')
            break;  // reached the drive
        if (!result.empty())
            result.insert(0, 1, L'\\');
        result.insert(0, name);
        folders.resize(start == std::wstring::npos ? 0 : start + 1);
    }
    return result;
}

}  // namespace

registry_settings::registry_settings() {
    const std::wstring installation = installation_subkey(own_file());
    settings_key_ =
        L"SOFTWARE\\" + (installation.empty() ? std::wstring() : installation + L"\\") + L"Settings";
}

std::optional<std::int32_t> registry_settings::read(const registry_location& location) const {
    sysutil::unique_hkey key;
    const std::wstring subkey = settings_key_ + L"\\" + location.subkey;
    LSTATUS status =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put());
    if (status == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (status != ERROR_SUCCESS)
        raise_system_error(status, "RegOpenKeyExW");
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    status = RegQueryValueExW(key.get(), location.value_name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(&value), &size);
    if (status == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    // A value longer than four bytes gives ERROR_MORE_DATA, so it is reported as a wrong type,
    // just like a short value of another type.
    if (status == ERROR_MORE_DATA ||
        (status == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof(value))))
        raise_system_error(ERROR_UNSUPPORTED_TYPE, "settings value is not a REG_DWORD");
    if (status != ERROR_SUCCESS)
        raise_system_error(status, "RegQueryValueExW");
    return static_cast<std::int32_t>(value);
}

void registry_settings::write(const registry_location& location, std::int32_t value) const {
    sysutil::unique_hkey key;
    const std::wstring subkey = settings_key_ + L"\\" + location.subkey;
    // Creates the key when it is missing, in the same 32-bit view that `read` opens, so both reach
    // one value whatever the process's bitness.
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS)
        raise_system_error(status, "RegCreateKeyExW");
    const DWORD data = static_cast<DWORD>(value);
    status = RegSetValueExW(key.get(), location.value_name.c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&data), sizeof(data));
    if (status != ERROR_SUCCESS)
        raise_system_error(status, "RegSetValueExW");
}

}  // namespace ksn::settings
