#include "entry/log_folder.h"

#include "branding/cached_texts.h"
#include "branding/installation_info.h"
#include "sysutil/account_checks.h"
#include "sysutil/paths.h"

#include <shlobj.h>

namespace ksn::entry {

namespace {

bool may_write_the_data_folder() {
    try {
        return sysutil::RunningUnderAdminAccount();
    } catch (const std::exception&) {
        return false;  // a token that cannot be read is not taken for an administrator's
    }
}

}  // namespace

std::wstring log_folder() {
    if (may_write_the_data_folder())
        return branding::GetDataFolder() + L"\\log";
    return sysutil::known_folder_path(CSIDL_LOCAL_APPDATA) + L"\\" + branding::CachedCompanyFolder() + L"\\" +
           branding::CachedProductFolder() + L"\\log";
}

}  // namespace ksn::entry
