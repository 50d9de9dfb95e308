#include "sysutil/paths.h"

#include "ksn/generic/strings/nocase.h"
#include "framework/exceptions.h"
#include "framework/raise.h"
#include "sysutil/registry.h"
#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>
#include <locale>
#include <string_view>
#include <vector>

namespace ksn::sysutil {
namespace {

using exceptions::error;

constexpr const wchar_t known_folder_message[] = L"Unable to retrieve a path of the known folder (%d)!";

std::wstring windows_folder_fallback(int csidl) {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    if (length == 0)
        exceptions::raise_last_error(known_folder_message, csidl);
    // When the buffer is too small, the result is the size needed, terminator included, and the
    // buffer holds no path.
    if (length > MAX_PATH)
        throw error(ERROR_MORE_DATA, known_folder_message, csidl);  // 234: did not fit
    return {buffer, length};
}

std::wstring common_appdata_fallback(int csidl) {
    std::wstring value;
    if (!registry::read_string(HKEY_LOCAL_MACHINE,
                               L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                               L"Common AppData", 0, value))
        exceptions::raise_last_error(known_folder_message, csidl);
    // The shell's answer holds at most MAX_PATH - 1 characters; a longer value would be a path that the
    // callers' MAX_PATH buffers cannot hold either.
    if (value.size() >= MAX_PATH)
        throw error(ERROR_MORE_DATA, known_folder_message, csidl);
    return value;
}

bool starts_with_nocase(const std::wstring& path, std::wstring_view prefix) {
    return nocase::compare(path.c_str(), static_cast<std::ptrdiff_t>(path.size()), prefix.data(),
                           static_cast<std::ptrdiff_t>(prefix.size()),
                           static_cast<std::ptrdiff_t>(prefix.size()), std::locale()) == 0;
}

// The length is checked first because the comparison reads prefix.size() characters of both texts.
// An ordinal comparison doesn't depend on the user's locale.
bool starts_with_ordinal_nocase(const std::wstring& path, const std::wstring& prefix) {
    return path.size() >= prefix.size() &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

bool is_drive_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The NT object manager's name of the DOS device folder: \??\C:\... names drive C, \??\UNC\server\share a
// share. Wine's memory manager answers with such paths.
bool dos_devices_path(const std::wstring& path, std::wstring& dos_path) {
    constexpr std::wstring_view dos_devices = L"\\??\\";
    constexpr std::wstring_view unc = L"\\??\\UNC\\";
    if (starts_with_nocase(path, unc)) {
        dos_path = L"\\\\" + path.substr(unc.size());
        return true;
    }
    if (path.size() >= dos_devices.size() + 2 && path.compare(0, dos_devices.size(), dos_devices) == 0 &&
        is_drive_letter(path[dos_devices.size()]) && path[dos_devices.size() + 1] == L':') {
        dos_path = path.substr(dos_devices.size());
        return true;
    }
    return false;
}

}  // namespace

std::wstring known_folder_path(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    const HRESULT hr = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    // Only S_OK counts as an answer. S_FALSE, though a success code, goes on to the fallbacks or
    // the error.
    if (hr == S_OK)
        return buffer;
    if (csidl == CSIDL_WINDOWS)
        return windows_folder_fallback(csidl);
    if (csidl == CSIDL_COMMON_APPDATA)
        return common_appdata_fallback(csidl);
    throw error(static_cast<std::int32_t>(hr), known_folder_message, csidl);
}

std::wstring nt_path_to_dos_path(const std::wstring& nt_path) {
    if (nt_path.empty())
        throw error(ERROR_INVALID_PARAMETER);

    // These prefixes end with a backslash so that they match whole components only; \Device\Mup2\x
    // isn't taken for a share.
    constexpr std::wstring_view lanman = L"\\Device\\LanmanRedirector\\";
    constexpr std::wstring_view mup = L"\\Device\\Mup\\";
    constexpr std::wstring_view system_root = L"\\SystemRoot\\";
    if (starts_with_nocase(nt_path, lanman))
        return L"\\\\" + nt_path.substr(lanman.size());
    if (starts_with_nocase(nt_path, mup))
        return L"\\\\" + nt_path.substr(mup.size());
    if (starts_with_nocase(nt_path, system_root))
        return known_folder_path(CSIDL_WINDOWS) + L"\\" + nt_path.substr(system_root.size());
    if (std::wstring dos_path; dos_devices_path(nt_path, dos_path))
        return dos_path;

    try {
        // The inner call raises ERROR_PATH_NOT_FOUND once the volumes are exhausted without a
        // match. Other codes are passed on unchanged.
        return volume_path_to_dos_path(nt_path_to_volume_path(nt_path));
    } catch (const error& failure) {
        // The device is no volume's (a RAM disk driver without a volume): the object manager still
        // reaches it through its global root.
        if (failure.code() == ERROR_PATH_NOT_FOUND)
            return L"\\\\.\\GLOBALROOT" + nt_path;
        throw;
    }
}

std::wstring nt_path_to_volume_path(const std::wstring& nt_path) {
    wchar_t volume[64];
    const unique_find_volume search(FindFirstVolumeW(volume, static_cast<DWORD>(std::size(volume))));
    if (!search)
        exceptions::raise_last_error("Unable to enumerate volumes!");
    // A continue in this loop goes to the condition at the end, so a skipped volume still moves
    // the search on to the next.
    do {
        std::wstring name = volume;
        if (name.empty())
            continue;
        if (name.back() == L'\\')
            name.pop_back();
        // QueryDosDeviceW takes the name without its \\?\ prefix: Volume{...}.
        wchar_t device[MAX_PATH];
        // The size check keeps the offset of 4 inside the name. A volume whose device can't be
        // queried is skipped and doesn't end the search.
        if (name.size() <= 4 || !QueryDosDeviceW(name.c_str() + 4, device, MAX_PATH))
            continue;
        // The device buffer may hold several strings; the conversion stops at the first zero and
        // takes the current mapping. The added backslash keeps \Device\HarddiskVolume1 from
        // matching a path on \Device\HarddiskVolume10.
        const std::wstring device_path = std::wstring(device) + L'\\';
        if (starts_with_ordinal_nocase(nt_path, device_path))
            return name + L'\\' + nt_path.substr(device_path.size());
    } while (FindNextVolumeW(search.get(), volume, static_cast<DWORD>(std::size(volume))));

    // Read at once, before another call can replace it. ERROR_NO_MORE_FILES only means the list
    // ended, so it becomes the path-not-found code that nt_path_to_dos_path looks for.
    const DWORD code = GetLastError();
    throw error(static_cast<std::int32_t>(code == ERROR_NO_MORE_FILES ? ERROR_PATH_NOT_FOUND : code),
                L"Unable to convert NT path '%ls' to a volume GUID path!", nt_path.c_str());
}

std::wstring volume_path_to_dos_path(const std::wstring& volume_path) {
    // The root ends with the backslash that closes the volume name (\\?\Volume{...}\).
    const std::size_t end = volume_path.find(L'\\', 4);
    const std::wstring root = end == std::wstring::npos ? volume_path : volume_path.substr(0, end + 1);

    // The first call has no buffer and only asks for the size, so ERROR_MORE_DATA is the expected
    // outcome.
    DWORD length = 0;
    if (!GetVolumePathNamesForVolumeNameW(root.c_str(), nullptr, 0, &length) &&
        GetLastError() != ERROR_MORE_DATA)
        exceptions::raise_last_error(L"Unable to retrieve volume paths for volume '%ls'!", root.c_str());
    std::vector<wchar_t> names(length + 1, L'\0');
    if (!GetVolumePathNamesForVolumeNameW(root.c_str(), names.data(), length, &length))
        exceptions::raise_last_error(L"Unable to retrieve volume paths for volume '%ls'!", root.c_str());

    // The buffer holds a list of zero-ended paths; reading it as one string takes the first. An
    // empty first entry means the volume is mounted nowhere.
    const std::wstring mount_path = names.data();
    if (mount_path.empty())
        return volume_path;
    return mount_path + volume_path.substr(root.size());
}

std::wstring long_path(const std::wstring& path) {
    std::wstring result(MAX_PATH, L'\0');
    // The needed size can grow between two calls only when the path itself changes: a few rounds suffice.
    for (int round = 0; round < 4; ++round) {
        const DWORD length = GetLongPathNameW(path.c_str(), result.data(), static_cast<DWORD>(result.size()));
        if (length == 0)
            return path;
        // On success the length excludes the terminator and so is below the buffer size. Otherwise
        // it is the size needed, and the next round uses a buffer of that size.
        if (length < result.size()) {
            result.resize(length);
            return result;
        }
        result.resize(length);
    }
    return path;
}

}  // namespace ksn::sysutil
