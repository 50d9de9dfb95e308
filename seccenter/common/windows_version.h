#pragma once
// The Windows version the stand-in runs on, as Windows itself reports it (RtlGetVersion: no manifest caps
// it), which decides what Security Center offers and lists.

#include <windows.h>

namespace seccenter {

struct windows_version {
    DWORD major = 0;  // 0 when the version cannot be read
    DWORD minor = 0;
    DWORD build = 0;
    WORD service_pack = 0;
};

// Read once per process.
const windows_version& running_windows() noexcept;

// Windows 8 (6.2) or later.
bool windows_8_or_later() noexcept;
// Windows 10 or later with at least this build.
bool windows_10_build_at_least(DWORD build) noexcept;

}  // namespace seccenter
