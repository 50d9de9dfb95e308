#include "sysutil/account_checks.h"

#include "framework/exceptions.h"
#include "framework/raise.h"
#include "ksn/sysutil/scoped_handle.h"
#include "sysutil/security_id.h"

#include <exception>

namespace ksn::sysutil {
namespace {

using exceptions::check_last_error;
using exceptions::raise_last_error;

// Only ERROR_NO_TOKEN leads on to the process token. Any other failure is raised, because the
// process token would answer for the wrong account while the thread impersonates another.
unique_handle open_current_token() {
    unique_handle token;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, FALSE, token.put()))
        return token;
    if (GetLastError() != ERROR_NO_TOKEN)
        raise_last_error("Unable to open current thread token!");
    check_last_error(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, token.put()),
                     "Unable to open default process token!");
    return token;
}

bool admin_check() {
    const unique_handle token = open_current_token();
    return is_admin_token(token.get());
}

bool service_account_check() {
    const unique_handle token = open_current_token();
    DWORD size = 0;
    // The call without a buffer is meant to fail with ERROR_INSUFFICIENT_BUFFER and so deliver the
    // size; success counts as an error too.
    if (GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        raise_last_error("Unable to retrieve the size of user SID!");
    const heap_buffer user(size);
    check_last_error(GetTokenInformation(token.get(), TokenUser, user.get(), size, &size),
                     "Unable to retrieve the user SID!");
    // The SID lies inside `user`, so it is only viewed, and the buffer has to live until the
    // comparison is done.
    return is_service_account_sid(security_id::view(user.as<TOKEN_USER>()->User.Sid).get());
}

}  // namespace

bool is_service_account_sid(PSID sid) {
    // Made one at a time: a match ends the search before the next SID is built.
    for (const DWORD rid :
         {SECURITY_LOCAL_SYSTEM_RID, SECURITY_LOCAL_SERVICE_RID, SECURITY_NETWORK_SERVICE_RID}) {
        const security_id account = nt_authority_sid({rid});
        if (EqualSid(sid, account.get()))
            return true;
    }
    return false;
}

bool is_admin_token(HANDLE token) {
    const security_id administrators =
        nt_authority_sid({SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    // CheckTokenMembership needs an impersonation token; the duplicate is one.
    unique_handle duplicate;
    // The identification level is enough, as the duplicate is only asked about its groups.
    check_last_error(DuplicateToken(token, SecurityIdentification, duplicate.put()),
                     "Unable to duplicate the access token!");
    BOOL member = FALSE;
    check_last_error(CheckTokenMembership(duplicate.get(), administrators.get(), &member),
                     "Unable to check token membership!");
    return member != FALSE;
}

bool RunningUnderAdminAccount() {
    try {
        return admin_check();
    } catch (const std::exception&) {
        exceptions::raise_nested("RunningUnderAdminAccount");
    }
}

bool RunningUnderServiceAccount() {
    try {
        return service_account_check();
    } catch (const std::exception&) {
        exceptions::raise_nested("RunningUnderServiceAccount");
    }
}

}  // namespace ksn::sysutil
