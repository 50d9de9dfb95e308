#pragma once
// Files and folders reached by a bare name relative to a folder handle (the native calls with a root
// directory): the name is looked up in the folder the handle holds, never along a path that could have
// been changed since that folder was checked. Nothing here allocates, locks or loads a library: the crash
// guard calls it while a dump is written.

#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <cstddef>

namespace ksn::sysutil {

// NtCreateFile of the single component `name` inside `folder` (an empty name opens `folder`'s own object
// again, with the access asked for), with FILE_OPEN_REPARSE_POINT and FILE_SYNCHRONOUS_IO_NONALERT added to
// `options` (NT create options: FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, ...) and `disposition` one of
// the NT ones (FILE_OPEN, FILE_CREATE, FILE_OPEN_IF). Empty on failure, the system error code in
// GetLastError. `created`, when given, tells whether the call made the file or folder.
unique_file_handle open_relative(HANDLE folder, const wchar_t* name, ACCESS_MASK access, ULONG share,
                                 ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr,
                                 bool* created = nullptr) noexcept;

// The longest name object_name reads.
inline constexpr std::size_t object_name_limit = 520;

// The full name of the open file or folder in the object namespace, its volume included
// ("\Device\HarddiskVolume2\ProgramData\Orvik Software"; Wine: "\??\C:\ProgramData\Orvik Software"),
// terminated, in `buffer` of `capacity` characters: its length, or 0 with the error in GetLastError
// (ERROR_INSUFFICIENT_BUFFER when it is longer than object_name_limit or does not fit).
std::size_t object_name(HANDLE file, wchar_t* buffer, std::size_t capacity) noexcept;

// The attributes of the open file or folder (FILE_ATTRIBUTE_REPARSE_POINT for a link opened itself).
bool file_attributes(HANDLE file, DWORD& attributes) noexcept;

// Its attributes and how many names it has (hard links). Cheap calls only: GetFileInformationByHandle would
// also read the volume's serial number, which costs Wine half a millisecond.
bool file_facts(HANDLE file, DWORD& attributes, DWORD& links) noexcept;

// Renames the file of `file` (opened with DELETE) to the single component `name` inside `folder`,
// replacing a file of that name when `replace` is set (the name itself is replaced, never followed).
bool rename_relative(HANDLE file, HANDLE folder, const wchar_t* name, bool replace) noexcept;

// Deletes the file of `file` (opened with DELETE) once its last handle is closed.
bool delete_on_close(HANDLE file) noexcept;

}  // namespace ksn::sysutil
