#pragma once
// Who may own the product's folders and files, what their DACL may grant anyone else, and taking over
// one that is not as it should be: always judged on the object itself, through its handle (reading a
// descriptor by path would read whatever the path leads to by then). Raises nothing: log.dll and the
// dumper build this in; failures answer false with GetLastError, as the Win32 calls do.

#include "ksn/sysutil/dacl_descriptor.h"
#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <string>

namespace ksn::sysutil {

// The user of the calling thread's token (impersonating) or else the process token's; empty when it
// cannot be read.
sid_value own_user() noexcept;

// Whether the calling thread runs as SYSTEM or with the Administrators group enabled: only such a token
// may take a folder over (a filtered administrator token may not).
bool may_take_over() noexcept;

// What the product's own files get (the log, dumps): SYSTEM, the Administrators and `user_sid` (left out
// when it is SYSTEM's) full control, nothing inherited and nothing for anyone else.
std::wstring private_file_sddl(const std::wstring& user_sid);
// What the product's folders outside the common application data folder get: the same for the folder
// and everything made inside it.
std::wstring private_folder_sddl(const std::wstring& user_sid);
// The descriptors of those two texts for `user`, built in binary form (dacl_descriptor.h): what a run
// makes its files and folders with. Empty when they cannot be made.
unique_local_memory private_file_descriptor(PSID user) noexcept;
unique_local_memory private_folder_descriptor(PSID user) noexcept;

// Whether the object of `handle` (opened with READ_CONTROL) is owned by SYSTEM, the Administrators or
// `own_user` (may be null), and its DACL lets nobody else in beyond what a folder of the product may
// allow: reading, listing and passing through a folder (`folder`), applied to folders only; nothing on a
// file. A missing or null DACL lets everyone in.
bool is_trusted_object(HANDLE handle, PSID own_user, bool folder) noexcept;

// Makes the Administrators the owner of the object of `handle` and `descriptor`'s DACL its protected DACL.
// Both are set through a second handle opened on the same object (an empty name relative to `handle`, so
// nothing is looked up by name), with the restore and take-ownership privileges enabled for the call where
// the token holds them (a SYSTEM or administrator token may then take over what a user made).
bool take_over(HANDLE handle, PSECURITY_DESCRIPTOR descriptor, bool folder) noexcept;

}  // namespace ksn::sysutil
