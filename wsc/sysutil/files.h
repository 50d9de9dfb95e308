#pragma once
// Module and file paths and small file operations.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ksn::sysutil {

// A file's fixed version: the halves of dwFileVersionMS, then of dwFileVersionLS.
struct file_version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
};

// The drive-letter (or UNC) path of a loaded module; null means the process image.
std::wstring module_path(HMODULE module);
// `module_path` of the module this code is linked into.
std::wstring this_module_path();

// The text before the last backslash, else before the last forward slash, else the whole path.
std::wstring directory_of(const std::wstring& path);
// Joins two path parts with exactly one separator between them (a backslash when one is added).
std::wstring join_path(const std::wstring& a, const std::wstring& b);
// Joins a directory text as found in configuration files (spaces, tabs, perhaps double quotes around it)
// with a file part; a quoted directory gives a quoted result.
std::wstring join_quoted_path(const std::wstring& directory, const std::wstring& file);

// Creates every missing folder of `path`; answers whether it now names a directory.
bool create_directory_tree(const std::wstring& path);
// Deletes a file, read-only or not, with up to five tries 200 ms apart; a path that names nothing or a
// directory answers false at once.
bool delete_file_retrying(const std::wstring& path);

// The fixed file version of `path`. Failures raise "get_version: '%ls'" (code -1) with the failing call's
// error nested inside.
file_version get_version(const std::wstring& path);

// Replaces the content of `path` (creating its folders) with `count` bytes.
void set_file_content(const std::wstring& path, const void* bytes, std::size_t count);

// The bytes of resource 54870 of type `type` in `module`.
std::vector<BYTE> load_file_resource(HMODULE module, const wchar_t* type);

// Loads `file_name` (UTF-8) with `loader` from this module's folder, else from the system folder.
HMODULE load_library_beside_module(const char* file_name,
                                   const std::function<HMODULE(const std::wstring&)>& loader);

}  // namespace ksn::sysutil
