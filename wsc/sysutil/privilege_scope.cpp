#include "sysutil/privilege_scope.h"

#include "framework/exceptions.h"
#include "framework/raise.h"

namespace ksn::sysutil {

using exceptions::check_last_error;
using exceptions::raise_last_error;

privilege_scope::privilege_scope() {
    constexpr DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
    if (OpenThreadToken(GetCurrentThread(), access, FALSE, token_.put()))
        return;
    if (GetLastError() == ERROR_NO_TOKEN) {
        check_last_error(ImpersonateSelf(SecurityImpersonation),
                         "Unable to assign the process impersonation token to the thread!");
        impersonating_ = true;
        if (OpenThreadToken(GetCurrentThread(), access, FALSE, token_.put()))
            return;
    }
    const DWORD code = GetLastError();
    if (impersonating_)
        RevertToSelf();  // the destructor does not run for a constructor that raises
    throw exceptions::error(static_cast<std::int32_t>(code), "Unable to obtain the thread access token!");
}

privilege_scope::~privilege_scope() {
    const DWORD last_error = GetLastError();
    for (const auto& [name, enabled_before] : previous_) {
        try {
            adjust(name, enabled_before);
        } catch (...) {
            // Restoring the others matters more than this one.
        }
    }
    previous_.clear();
    token_.reset();
    if (impersonating_)
        RevertToSelf();
    SetLastError(last_error);
}

void privilege_scope::set(const std::wstring& name, bool enable) {
    const std::optional<bool> enabled_before = adjust(name, enable);
    if (enabled_before)
        previous_.try_emplace(name, *enabled_before);  // a later set keeps the first record
}

std::optional<bool> privilege_scope::adjust(const std::wstring& name, bool enable) {
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    if (!LookupPrivilegeValueW(nullptr, name.c_str(), &wanted.Privileges[0].Luid))
        raise_last_error(L"Unable to lookup privilege '%ls'!", name.c_str());
    wanted.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    TOKEN_PRIVILEGES previous = {};
    DWORD size = sizeof(previous);
    if (!AdjustTokenPrivileges(token_.get(), FALSE, &wanted, sizeof(previous), &previous, &size))
        raise_last_error(L"Unable to adjust token privilege '%ls'!", name.c_str());
    // It succeeds with ERROR_NOT_ALL_ASSIGNED when the token does not hold the privilege at all: nothing
    // changed and nothing is to be restored. What needs the privilege then fails for itself.
    if (GetLastError() == ERROR_NOT_ALL_ASSIGNED)
        return std::nullopt;
    // The system lists only the privileges it changed: none listed means it was already in the wanted
    // state.
    if (previous.PrivilegeCount == 0)
        return enable;
    return (previous.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED) != 0;
}

}  // namespace ksn::sysutil
