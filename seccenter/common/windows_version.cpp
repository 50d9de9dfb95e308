#include "windows_version.h"

namespace seccenter {

namespace {

windows_version read_version() noexcept {
    using rtl_get_version = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
    const auto get_version = reinterpret_cast<rtl_get_version>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!get_version || get_version(&info) != 0)
        return {};
    return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.wServicePackMajor};
}

}  // namespace

const windows_version& running_windows() noexcept {
    static const windows_version version = read_version();
    return version;
}

bool windows_8_or_later() noexcept {
    const windows_version& v = running_windows();
    return v.major > 6 || (v.major == 6 && v.minor >= 2);
}

bool windows_10_build_at_least(DWORD build) noexcept {
    const windows_version& v = running_windows();
    return v.major >= 10 && v.build >= build;
}

}  // namespace seccenter
