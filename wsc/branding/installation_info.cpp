/*
 * Answers where the installation lives by asking the resolved record first and, when that raises
 * error, by building the value from cached brand texts or the registry. GetProgramFolder's
 * fallback depends on GetAvRegistrySubkey, which has a fallback of its own.
 */
#include "branding/installation_info.h"

#include "branding/brand_resolution.h"
#include "branding/cached_texts.h"
#include "framework/exceptions.h"
#include "framework/raise.h"
#include "sysutil/paths.h"
#include "sysutil/registry.h"

#include <windows.h>
#include <shlobj.h>

namespace ksn::branding {

// Only `error` turns into a fallback: a `fatal` (a broken store entry, say) passes through.

std::wstring GetAvRegistrySubkey() {
    try {
        const BrandInfo info = GetBrandInfo(BrandingPlsName::setupkit);
        // Another product's record does hold a subkey, but not the antivirus one; raising here
        // leads into the handler below.
        if (info.Product != Product::Antivirus)
            throw exceptions::error("GetAvRegistrySubkey: BrandInfo.Product is not Antivirus.");
        return info.GetSubkey();
    } catch (const exceptions::error&) {
        // An error raised by the cached texts inside this handler is not caught again and reaches
        // the caller.
        return L"SOFTWARE\\" + CachedCompanyFolder() + L"\\" + CachedProductFolder();
    }
}

std::wstring GetProgramFolder() {
    try {
        return GetBrandInfo(BrandingPlsName::setupkit).GetProgramFolder();
    } catch (const exceptions::error&) {
    }
    const std::wstring subkey = GetAvRegistrySubkey();
    std::wstring folder;
    // The raise relies on the thread's last error, so no other call may come between it and the
    // failed read.
    if (!sysutil::registry::read_string(HKEY_LOCAL_MACHINE, subkey.c_str(), L"ProgramFolder", KEY_WOW64_32KEY,
                                        folder))
        exceptions::raise_last_error("Unable to retrieve path of the program directory!");
    return folder;
}

std::wstring GetDataFolder() {
    try {
        return GetBrandInfo(BrandingPlsName::setupkit).GetDataFolder();
    } catch (const exceptions::error&) {
    }
    return sysutil::known_folder_path(CSIDL_COMMON_APPDATA) + L"\\" + CachedCompanyFolder() + L"\\" +
           CachedProductFolder();
}

std::wstring GetPersistentStorageName() {
    // An unresolved brand also takes the Orvik name.
    return GetBrand() == Brand::Zel ? L"ZelPersistentStorage" : L"OrvikPersistentStorage";
}

}  // namespace ksn::branding
