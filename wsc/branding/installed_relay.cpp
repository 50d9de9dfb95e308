#include "branding/installed_relay.h"

#include "branding/installation_info.h"
#include "branding/text_match.h"
#include "framework/exceptions.h"
#include "sysutil/files.h"
#include "sysutil/paths.h"

#include <windows.h>

#include <string>

namespace ksn::branding {

namespace {

const wchar_t* installed_relay_name = L"wsc_relay.exe";

}  // namespace

void RefuseUnlessInstalledRelay() {
    std::wstring folder = GetProgramFolder();
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    const std::wstring installed = folder + L"\\" + installed_relay_name;
    const std::wstring image = sysutil::module_path(nullptr);
    // Spelled alike, they name one file; only paths spelled differently (a short 8.3 name on either side)
    // are compared in their long forms, which each take the file system a walk down the path.
    if (!EqualsNoCase(image, installed) &&
        !EqualsNoCase(sysutil::long_path(image), sysutil::long_path(installed)))
        throw exceptions::error(5, L"not the installed relay: '%ls' (installed: '%ls')", image.c_str(),
                                installed.c_str());
}

void SetInstalledRelayName(const wchar_t* name) {
    // Keeps the pointer, not a copy, so the name must outlive later checks; null restores the
    // default.
    installed_relay_name = name ? name : L"wsc_relay.exe";
}

}  // namespace ksn::branding
