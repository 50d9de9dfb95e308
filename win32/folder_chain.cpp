#include "ksn/sysutil/folder_chain.h"

#include "ksn/sysutil/folder_security.h"
#include "ksn/sysutil/protected_folder.h"
#include "ksn/sysutil/relative_files.h"

#include <winternl.h>

#include <algorithm>
#include <iterator>

namespace ksn::sysutil {

namespace {

constexpr ACCESS_MASK level_access = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                     FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool fail(DWORD error) noexcept {
    SetLastError(error);
    return false;
}

bool is_single_name(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/") == std::wstring::npos;
}

bool equal_ignoring_case(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           (a.empty() || CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL);
}

// The full name of an open folder, its volume included.
bool read_name(HANDLE handle, std::wstring& name) {
    wchar_t text[object_name_limit + 1];
    const std::size_t length = object_name(handle, text, std::size(text));
    if (length == 0)
        return false;
    name.assign(text, length);
    return true;
}

std::wstring child_name(const std::wstring& parent, const std::wstring& name) {
    return !parent.empty() && parent.back() == L'\\' ? parent + name : parent + L'\\' + name;
}

// The root of an absolute path ("X:\", "\\server\share\") and its components; false for any other form.
bool split_path(const std::wstring& path, std::wstring& root, std::vector<std::wstring>& components) {
    std::size_t at = 0;
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) {
        at = 3;
    } else if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?' &&
               path[2] != L'.') {
        const std::size_t server_end = path.find(L'\\', 2);
        const std::size_t share_end =
            server_end == std::wstring::npos ? server_end : path.find(L'\\', server_end + 1);
        if (share_end == std::wstring::npos || share_end == server_end + 1)
            return false;
        at = share_end + 1;
    } else {
        return false;
    }
    root = path.substr(0, at);
    components.clear();
    while (at < path.size()) {
        const std::size_t end = std::min(path.find_first_of(L"\\/", at), path.size());
        if (end > at)
            components.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

bool is_folder_path(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// `own_user`: this process's user (may be null), whose own levels are trusted.
bool open_chain(const std::wstring& root, const std::vector<std::wstring>& levels, missing_levels missing,
                PSECURITY_DESCRIPTOR descriptor, PSID own_user, held_folder& folder) {
    if (levels.empty())
        return fail(ERROR_BAD_PATHNAME);
    for (const auto& level : levels) {
        if (!is_single_name(level))
            return fail(ERROR_BAD_PATHNAME);
    }
    // The one path resolved: the folder above the product's own, which the system keeps. Only its name
    // is read: the first level's is checked against it.
    unique_file_handle parent(
        CreateFileW(root.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, share_all,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring above;
    if (!parent || !read_name(parent.get(), above))
        return false;
    for (std::size_t index = 0; index < levels.size(); ++index) {
        if (detail::before_level_opened)
            detail::before_level_opened(index);
        // Only the last is held against deletion: the levels above may be renamed by their owners (the
        // last one's handle stays valid), and asking that of them would fail where another holds them.
        const bool last = index + 1 == levels.size();
        unique_file_handle level =
            open_relative(parent.get(), levels[index].c_str(), level_access,
                          last ? FILE_SHARE_READ | FILE_SHARE_WRITE : share_all,
                          missing == missing_levels::make ? FILE_OPEN_IF : FILE_OPEN,
                          FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, descriptor);
        DWORD attributes = 0;
        std::wstring found;
        if (!level || !file_attributes(level.get(), attributes) || !read_name(level.get(), found))
            return false;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return fail(ERROR_DIRECTORY);
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !equal_ignoring_case(found, child_name(above, levels[index])))
            return fail(ERROR_CANT_ACCESS_FILE);
        if (!is_trusted_object(level.get(), own_user, true)) {
            // Made by someone else first (any user may make folders in ProgramData): taken over when this
            // token may, then judged again on the object itself.
            if (!may_take_over() || !take_over(level.get(), descriptor, true) ||
                !is_trusted_object(level.get(), own_user, true))
                return fail(ERROR_ACCESS_DENIED);
        }
        above = std::move(found);
        parent = std::move(level);
    }
    // The last level's name as checked above: the handle is the same object.
    return folder.hold(std::move(parent), above.c_str(), above.size());
}

}  // namespace

bool open_folder_chain(const std::wstring& root, const std::vector<std::wstring>& levels,
                       missing_levels missing, PSECURITY_DESCRIPTOR descriptor,
                       held_folder& folder) noexcept {
    folder.release();
    try {
        const sid_value user = own_user();
        return open_chain(root, levels, missing, descriptor, user.get(), folder);
    } catch (...) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);  // only the strings can raise
    }
}

std::wstring common_data_folder() noexcept {
    try {
        wchar_t windows[MAX_PATH];
        const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
        const std::wstring drive = length >= 2 && length < MAX_PATH ? std::wstring(windows, 2) : L"C:";
        wchar_t value[MAX_PATH];
        DWORD size = sizeof value;
        // Not expanded: %SystemDrive% is the only variable the system writes there, and the caller's
        // environment must not say what it is.
        if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                         L"ProgramData", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value,
                         &size) == ERROR_SUCCESS) {
            std::wstring folder = value;
            constexpr std::wstring_view system_drive = L"%SystemDrive%";
            if (folder.size() >= system_drive.size() &&
                CompareStringOrdinal(folder.c_str(), static_cast<int>(system_drive.size()),
                                     system_drive.data(), static_cast<int>(system_drive.size()),
                                     TRUE) == CSTR_EQUAL)
                folder = drive + folder.substr(system_drive.size());
            if (folder.find(L'%') == std::wstring::npos && folder.size() > 3)
                return folder;
        }
        return drive + L"\\ProgramData";
    } catch (...) {
        return {};
    }
}

bool open_product_folder(const std::wstring& path, missing_levels missing, held_folder& folder,
                         const std::wstring& common_data) noexcept {
    folder.release();
    try {
        std::wstring root;
        std::vector<std::wstring> components;
        if (!split_path(path, root, components) || components.empty())
            return fail(ERROR_BAD_PATHNAME);
        std::wstring common_root;
        std::vector<std::wstring> common_components;
        bool below_common = !common_data.empty() && split_path(common_data, common_root, common_components) &&
                            !common_components.empty() && components.size() > common_components.size() &&
                            equal_ignoring_case(root, common_root);
        for (std::size_t i = 0; below_common && i < common_components.size(); ++i)
            below_common = equal_ignoring_case(components[i], common_components[i]);

        const sid_value user = own_user();
        std::size_t owned_from = 0;
        unique_local_memory descriptor;
        if (below_common) {
            owned_from = common_components.size();
            descriptor = protected_folder_descriptor();
        } else {
            // The nearest folder above the last that exists; the levels below it are made, or judged.
            owned_from = components.size() - 1;
            std::wstring above = root;
            for (std::size_t i = 0; i + 1 < components.size(); ++i)
                above = child_name(above, components[i]);
            while (owned_from > 0 && !is_folder_path(above)) {
                --owned_from;
                above.resize(above.size() - components[owned_from].size() - 1);
            }
            descriptor = private_folder_descriptor(user.get());
        }
        if (!descriptor)
            return false;
        std::wstring chain_root = root;
        for (std::size_t i = 0; i < owned_from; ++i)
            chain_root = child_name(chain_root, components[i]);
        const std::vector<std::wstring> levels(components.begin() + static_cast<std::ptrdiff_t>(owned_from),
                                               components.end());
        return open_chain(chain_root, levels, missing, descriptor.get(), user.get(), folder);
    } catch (...) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace ksn::sysutil
