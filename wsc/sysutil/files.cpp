#include "sysutil/files.h"

#include "framework/exceptions.h"
#include "framework/raise.h"
#include "ksn/generic/strings/conversion_traits.h"
#include "sysutil/paths.h"
#include "ksn/sysutil/scoped_handle.h"

#include <psapi.h>

#include <exception>

extern "C" IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier): the linker's name

namespace ksn::sysutil {
namespace {

using exceptions::check_last_error;
using exceptions::error;
using exceptions::raise_last_error;

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The longest path the system hands out (\\?\ form).
constexpr DWORD longest_path = 32768;

}  // namespace

// Null stands for the program of the process. The system gives the path in its NT device form, so
// it is converted before it is returned.
std::wstring module_path(HMODULE module) {
    std::vector<wchar_t> buffer(longest_path, L'\0');
    const HMODULE image = module ? module : GetModuleHandleW(nullptr);
    DWORD length = GetMappedFileNameW(GetCurrentProcess(), image, buffer.data(), longest_path);
    // Names the image of the process, so it can stand in only when no particular module was asked
    // for.
    if (length == 0 && !module)
        length = GetProcessImageFileNameW(GetCurrentProcess(), buffer.data(), longest_path);
    if (length == 0)
        raise_last_error("Unable to retrieve the path of the module!");
    return nt_path_to_dos_path(std::wstring(buffer.data(), length));
}

std::wstring this_module_path() {
    return module_path(reinterpret_cast<HMODULE>(&__ImageBase));
}

// "C:\a\b.txt" gives "C:\a". A slash counts only when there is no backslash at all. Without a
// separator the path comes back unchanged, which set_file_content relies on.
std::wstring directory_of(const std::wstring& path) {
    std::size_t end = path.rfind(L'\\');
    if (end == std::wstring::npos)
        end = path.rfind(L'/');
    return end == std::wstring::npos ? path : path.substr(0, end);
}

// Puts one separator between the parts whether none, one or both bring their own: "a\" and "\b"
// give "a\b". An empty part returns the other as it is, which also keeps back() and front() valid
// below.
std::wstring join_path(const std::wstring& a, const std::wstring& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    if (is_separator(a.back()))
        return a + (is_separator(b.front()) ? b.substr(1) : b);
    return is_separator(b.front()) ? a + b : a + L'\\' + b;
}

// Joins inside the quotes: "C:\a" in quotes with b.exe gives "C:\a\b.exe" in one pair around the
// whole. Spaces and tabs around the directory are dropped first, since they would hide the quotes.
std::wstring join_quoted_path(const std::wstring& directory, const std::wstring& file) {
    const std::size_t first = directory.find_first_not_of(L" \t");
    std::wstring a = first == std::wstring::npos
                         ? std::wstring()
                         : directory.substr(first, directory.find_last_not_of(L" \t") - first + 1);
    // At least two characters are needed, or a single quote would count as both ends of a pair.
    const bool quoted = a.size() >= 2 && a.front() == L'"' && a.back() == L'"';
    if (quoted)
        a = a.substr(1, a.size() - 2);

    std::wstring result;
    if (a.empty()) {
        result = file;
    } else {
        result = a;
        if (!file.empty()) {
            if (!is_separator(a.back()) && !is_separator(file.front()))
                result += L'\\';
            result += file;
        }
    }
    return quoted ? L'"' + result + L'"' : result;
}

bool create_directory_tree(const std::wstring& path) {
    // Every folder on the way, existing ones included: CreateDirectoryW only makes the last level.
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (is_separator(path[i]))
            CreateDirectoryW(path.substr(0, i + 1).c_str(), nullptr);
    }
    SetLastError(ERROR_SUCCESS);
    CreateDirectoryW(path.c_str(), nullptr);
    // The attributes decide, because CreateDirectoryW also fails when the folder is already there.
    // A file of that name gives false.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Tries five times with 200 ms between, so a file that stays locked costs about 800 ms. A missing
// path or a folder ends it with false at once, on later tries too.
bool delete_file_retrying(const std::wstring& path) {
    constexpr int tries = 5;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        // Clears read-only and the other attributes that would make DeleteFileW fail.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileW(path.c_str()))
            return true;
        if (attempt < tries)
            Sleep(200);  // another process may still hold the file open
    }
    return false;
}

file_version get_version(const std::wstring& path) {
    try {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0)
            raise_last_error("GetFileVersionInfoSizeW");
        const heap_buffer data(size);
        check_last_error(GetFileVersionInfoW(path.c_str(), 0, size, data.get()), "GetFileVersionInfoW");
        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        // `info` points into `data`, so the numbers are copied out while the buffer still exists.
        check_last_error(VerQueryValueW(data.get(), L"\\", reinterpret_cast<void**>(&info), &length),
                         "VerQueryValueW");
        if (!info || length < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != 0xFEEF04BD)
            raise_last_error("VerQueryValueW signature is invalid");
        // Each 32-bit half holds two parts of 16 bits: 0x000A0002 in the upper half gives 10 and
        // 2.
        return {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                LOWORD(info->dwFileVersionLS)};
    } catch (const std::exception&) {
        std::throw_with_nested(error(L"get_version: '%ls'", path.c_str()));
    }
}

void set_file_content(const std::wstring& path, const void* bytes, std::size_t count) {
    // A bare file name has no folder to make: directory_of gives the name itself back.
    if (const std::wstring folder = directory_of(path); folder != path)
        create_directory_tree(folder);
    // CREATE_ALWAYS empties an existing file. While it is open, others may read or delete it but
    // not write to it.
    const unique_file_handle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        raise_last_error(L"set_file_content '%ls'", path.c_str());
    if (SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        raise_last_error("set_file_content");
    const BYTE* next = static_cast<const BYTE*>(bytes);
    std::size_t left = count;
    // WriteFile may take fewer bytes than offered, so the loop goes on from where it stopped. With
    // a count of 0 it is skipped and the file stays empty.
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(file.get(), next, static_cast<DWORD>(left), &written, nullptr))
            raise_last_error("set_file_content");
        // A successful write of nothing would otherwise repeat forever.
        if (written == 0)
            throw error(ERROR_WRITE_FAULT, "set_file_content");
        next += written;
        left -= written;
    }
    check_last_error(SetEndOfFile(file.get()), "set_file_content");
}

std::vector<BYTE> load_file_resource(HMODULE module, const wchar_t* type) {
    constexpr int resource_id = 54870;
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resource_id), type);
    if (!resource) {
        // A numbered type has no name to print.
        const std::wstring type_name =
            IS_INTRESOURCE(type) ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(type)) : type;
        raise_last_error(L"resource %d of type %s was not found", resource_id, type_name.c_str());
    }
    const HGLOBAL loaded =
        check_last_error(LoadResource(module, resource), "resource was not properly loaded");
    std::vector<BYTE> content;
    // The bytes are copied because the locked pointer leads into the module's image; the result
    // stays valid after the module is unloaded.
    if (const auto* data = static_cast<const BYTE*>(LockResource(loaded)))
        content.assign(data, data + SizeofResource(module, resource));
    FreeResource(loaded);
    return content;
}

// The caller's `loader` does the loading and is asked at most twice: first for the file in this
// module's folder, then for the one in the system directory. Null means that neither gave a
// module.
HMODULE load_library_beside_module(const char* file_name,
                                   const std::function<HMODULE(const std::wstring&)>& loader) {
    const std::wstring own_path = this_module_path();
    const std::size_t end = own_path.rfind(L'\\');
    const std::wstring directory = end == std::wstring::npos ? own_path : own_path.substr(0, end);
    const std::wstring name = generic::strings::to_wide(file_name);
    if (const HMODULE module = loader(join_path(directory, name)))
        return module;
    wchar_t system_directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system_directory, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, which is not a length of
    // text in the buffer, so such a result must not be used below.
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    return loader(join_path(std::wstring(system_directory, length), name));
}

}  // namespace ksn::sysutil
