#include "branding/installed_relay.h"

#include "branding/installation_info.h"
#include "branding/text_match.h"
#include "framework/exceptions.h"
#include "sysutil/files.h"

#include <windows.h>

#include <string>

namespace ksn::branding {

namespace {

const wchar_t* installed_relay_name = L"wsc_relay.exe";

// The long form of a path, so that an 8.3 spelling of the same folder compares equal; the path as it is
// when it cannot be had (it then has to match as written).
std::wstring long_form(const std::wstring& path) {
    std::wstring result(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetLongPathNameW(path.c_str(), result.data(), static_cast<DWORD>(result.size()));
        if (length == 0)
            return path;
        if (length < result.size()) {
            result.resize(length);
            return result;
        }
        result.resize(length);
    }
}

}  // namespace

void RefuseUnlessInstalledRelay() {
    std::wstring folder = GetProgramFolder();
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    const std::wstring installed = folder + L"\\" + installed_relay_name;
    const std::wstring image = sysutil::module_path(nullptr);
    if (!EqualsNoCase(long_form(image), long_form(installed)))
        throw exceptions::error(5, L"not the installed relay: '%ls' (installed: '%ls')", image.c_str(),
                                installed.c_str());
}

void SetInstalledRelayName(const wchar_t* name) {
    installed_relay_name = name ? name : L"wsc_relay.exe";
}

}  // namespace ksn::branding
