#include "entry/log_folder.h"

#include "branding/cached_texts.h"
#include "branding/installation_info.h"
#include "sysutil/account_checks.h"
#include "sysutil/paths.h"
#include "ksn/sysutil/scoped_handle.h"

#include <shlobj.h>

#include <atomic>

namespace ksn::entry {

namespace {

enum class admin_answer : int { unknown, yes, no };

// Whether this process's token is an administrator's. Asked of the process token, not the calling
// thread's: a thread that impersonates someone does not move the process's log. Asked once and then kept:
// a process keeps its token, and the Administrators group of an administrator's token is mandatory (it
// cannot be disabled), so the answer cannot change. A token that cannot be read is not taken for an
// administrator's, and asked of again by the next call.
bool may_write_the_data_folder() {
    static std::atomic<admin_answer> kept{admin_answer::unknown};
    const admin_answer known = kept.load(std::memory_order_relaxed);
    if (known != admin_answer::unknown)
        return known == admin_answer::yes;
    try {
        sysutil::unique_handle token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, token.put()))
            return false;
        const bool admin = sysutil::is_admin_token(token.get());
        kept.store(admin ? admin_answer::yes : admin_answer::no, std::memory_order_relaxed);
        return admin;
    } catch (const std::exception&) {
        return false;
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
