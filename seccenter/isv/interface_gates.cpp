#include "interface_gates.h"

#include "wsc_isv.h"

namespace seccenter {

namespace {

struct windows_build {
    DWORD major = 0;
    DWORD build = 0;
};

// RtlGetVersion, as Windows itself reports the version (no manifest caps it).
windows_build read_windows_build() noexcept {
    using rtl_get_version = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    const auto get_version = reinterpret_cast<rtl_get_version>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!get_version || get_version(&info) != 0)
        return {};
    return {info.dwMajorVersion, info.dwBuildNumber};
}

const windows_build running = read_windows_build();

bool windows10_build_at_least(DWORD build) noexcept {
    return running.major >= 10 && running.build >= build;
}

}  // namespace

bool interface_offered(REFIID iid) noexcept {
    if (IsEqualIID(iid, IID_IWscAVStatus3))
        return windows10_build_at_least(15014);
    if (IsEqualIID(iid, IID_IWscAVStatus4))
        return windows10_build_at_least(16299);
    return true;
}

}  // namespace seccenter
