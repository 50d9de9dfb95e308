#pragma once
// The product's own folders under ProgramData (the data folder and its log folder): made with the
// protected descriptor of protected_folder_sddl.h and refused when they are links. The log module
// (log.dll) builds this file into itself, so it raises nothing and answers as the Win32 calls do.

#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <string>

namespace ksn::sysutil {

// The self-relative security descriptor of protected_folder_sddl, owned by the caller; empty when it
// cannot be made (GetLastError says why).
unique_local_memory protected_folder_descriptor() noexcept;

// Whether GetFileAttributesW's answer names a folder that is no reparse point (symbolic link, junction,
// mount point): a link would send what is written "inside" to wherever it points.
bool is_plain_folder(DWORD attributes) noexcept;

// Makes every missing folder of `path`, each with the protected descriptor (an existing folder keeps the
// access it has), and answers whether `path` now names a plain folder. False with ERROR_CANT_ACCESS_FILE
// when it is a reparse point, else with the error of the failed step.
bool make_protected_folder(const std::wstring& path) noexcept;

}  // namespace ksn::sysutil
