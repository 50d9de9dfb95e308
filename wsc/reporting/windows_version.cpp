/*
 * Asks ntdll's RtlGetVersion once while the library loads, keeps the answer in a constant and
 * derives each feature check from it.
 */
#include "reporting/windows_version.h"

#include <windows.h>

namespace ksn::wsc {

namespace {

windows_version_info read_windows_version() noexcept {
    using rtl_get_version = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    const auto get_version = reinterpret_cast<rtl_get_version>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // A missing entry or a failing status gives all zeros, so the three checks below then answer
    // false.
    if (!get_version || get_version(reinterpret_cast<RTL_OSVERSIONINFOW*>(&info)) != 0)
        return {};
    return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.wServicePackMajor};
}

// Read at library load, before any run.
const windows_version_info loaded_version = read_windows_version();

}  // namespace

const windows_version_info& windows_version() noexcept {
    return loaded_version;
}

bool isv_api_available() noexcept {
    const auto& v = loaded_version;
    // For example, 5.1 and 6.0 without a service pack give false; 6.0 with service pack 1, 6.1 and
    // 10.0 give true.
    return v.major > 6 || (v.major == 6 && (v.minor > 0 || v.service_pack_major > 0));
}

bool is_rs2_or_later() noexcept {
    return loaded_version.major >= 10 && loaded_version.build >= 15014;
}

bool is_rs3_or_later() noexcept {
    return loaded_version.major >= 10 && loaded_version.build >= 16299;
}

}  // namespace ksn::wsc
