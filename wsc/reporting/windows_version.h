#pragma once
// The Windows version the library runs on, read once when the library loads.

#include <cstdint>

namespace ksn::wsc {

struct windows_version_info {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t build;
    std::uint32_t service_pack_major;
};

// As RtlGetVersion reports it (manifest compatibility does not cap it, unlike GetVersionExW).
const windows_version_info& windows_version() noexcept;

// Security Center's ISV interfaces exist: later than 6.0, or 6.0 with a service pack (else WMI is used).
bool isv_api_available() noexcept;
// Windows 10 build 15014 or later.
bool is_rs2_or_later() noexcept;
// Windows 10 build 16299 or later.
bool is_rs3_or_later() noexcept;

}  // namespace ksn::wsc
