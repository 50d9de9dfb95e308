#pragma once
// Registry access in the manner of the Win32 API: every operation answers true or false and leaves the
// outcome in the thread's last-error value (GetLastError), so that a caller that wants to raise takes it
// as its code. Keys are open only while one operation runs. `view` is KEY_WOW64_32KEY, KEY_WOW64_64KEY or
// 0 (the default view) and is added to the access of every key an operation opens or creates.
// Codes of this layer's own: ERROR_INVALID_PARAMETER (87) for a null root or a null or empty subkey
// path, ERROR_INVALID_DATA (13) for a value of the wrong type or size; every other code is the registry's.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ksn::sysutil::registry {

// Deletes `subkey` of `root` with all its subkeys. A missing key answers false with ERROR_FILE_NOT_FOUND.
bool delete_key_tree(HKEY root, const wchar_t* subkey, REGSAM view);

// Whether HKEY_LOCAL_MACHINE\`subkey` can be opened for reading values. A missing key answers false
// with last error 0 (an answer, not a failure); any other reason leaves its code.
bool key_exists(const wchar_t* subkey, REGSAM view);

// Reads value `name` (null: the key's default value) with its bytes and type.
bool read_value(HKEY root, const wchar_t* subkey, const wchar_t* name, REGSAM view, std::vector<BYTE>& bytes,
                DWORD& type);

// Reads a REG_SZ or REG_EXPAND_SZ value, cut at its first zero character; an expandable string comes back
// expanded. On failure `value` is left unchanged.
bool read_string(HKEY root, const wchar_t* subkey, const wchar_t* name, REGSAM view, std::wstring& value);

// Reads a REG_DWORD value of exactly four bytes under HKEY_LOCAL_MACHINE.
bool read_dword(const wchar_t* subkey, const wchar_t* name, REGSAM view, DWORD& value);

// Writes a REG_DWORD value under HKEY_LOCAL_MACHINE, creating the key when needed.
bool write_dword(const wchar_t* subkey, const wchar_t* name, DWORD value, REGSAM view);

// Writes `text` up to its first zero character as a REG_SZ value (with its terminating zero) under
// HKEY_LOCAL_MACHINE in the default view, creating the key when needed.
bool write_string(const wchar_t* subkey, const wchar_t* name, const std::wstring& text);

}  // namespace ksn::sysutil::registry
