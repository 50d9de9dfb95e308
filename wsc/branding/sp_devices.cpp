/*
 * Picks the device names of one of two brands and opens a device by name, building its path in a
 * fixed stack buffer instead of allocating.
 */
#include "branding/sp_devices.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

namespace ksn::branding {

const self_protection::device_names& sp_device_names(bool first_brand) noexcept {
    return first_brand ? self_protection::first_brand_devices : self_protection::second_brand_devices;
}

sysutil::unique_file_handle open_sp_device(const wchar_t* name) noexcept {
    constexpr wchar_t prefix[] = L"\\\\.\\";
    constexpr std::size_t prefix_length = std::size(prefix) - 1;
    wchar_t path[64];
    const std::size_t length = std::wcslen(name);
    // The buffer must also hold the terminator: the 4 prefix units leave 60, so a 59-unit name
    // just fits and 60 is refused.
    if (length >= std::size(path) - prefix_length) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    std::wmemcpy(path, prefix, prefix_length);
    std::wmemcpy(path + prefix_length, name, length + 1);
    return sysutil::unique_file_handle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
}

}  // namespace ksn::branding
