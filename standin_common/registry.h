#pragma once
// The registry chores of the stand-ins' stores: keys under HKLM made, opened, listed and removed, and
// values read and written. An absent key or value is an answer (an empty handle, an empty value), never an
// error; any other failure raises std::system_error naming the call.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ksn/sysutil/scoped_handle.h"

namespace standin {

// Raises std::system_error with the status unless it is ERROR_SUCCESS.
void check_status(LSTATUS status, const char* what);

// HKLM\path, made when missing, open for reading and writing.
ksn::sysutil::unique_hkey create_key(const std::wstring& path);
// HKLM\path, or an empty handle when the key is not there.
ksn::sysutil::unique_hkey open_key(const std::wstring& path, REGSAM access = KEY_READ);
// The names of the subkeys of HKLM\path; none when the key is not there.
std::vector<std::wstring> subkeys(const std::wstring& path);
// Removes HKLM\path with everything below it; a key that is not there is not an error.
void delete_tree(const std::wstring& path);
// Removes one value of HKLM\path; an absent key or value is not an error.
void delete_value(const std::wstring& path, const wchar_t* name);

// A REG_DWORD value; empty when absent or of another type.
std::optional<DWORD> read_dword(HKEY key, const wchar_t* name);
// A REG_QWORD value; 0 when absent or of another type.
std::uint64_t read_qword(HKEY key, const wchar_t* name);
// The value's data as UTF-16 text, whatever its type, terminators included (a REG_MULTI_SZ as stored);
// empty when the value is not there.
std::optional<std::wstring> read_raw(HKEY key, const wchar_t* name);
// The value's text without its trailing terminators; empty when absent.
std::wstring read_string(HKEY key, const wchar_t* name);

void write_dword(HKEY key, const wchar_t* name, DWORD value);
void write_qword(HKEY key, const wchar_t* name, std::uint64_t value);
// A REG_SZ of the text and its terminator.
void write_string(HKEY key, const wchar_t* name, const std::wstring& value);
// A REG_MULTI_SZ of data exactly as given (its strings and both terminators already in it).
void write_multi_string(HKEY key, const wchar_t* name, const std::wstring& data);

}  // namespace standin
