#pragma once
// Who the running code is: account and group checks on access tokens.

#include <windows.h>

namespace ksn::sysutil {

// Whether `sid` is LocalSystem (S-1-5-18), LocalService (S-1-5-19) or NetworkService (S-1-5-20).
bool is_service_account_sid(PSID sid);

// Whether `token` counts as a member of the Administrators group (S-1-5-32-544). A filtered administrator
// token (User Account Control) does not.
bool is_admin_token(HANDLE token);

// The checks for the calling thread's token, or the process token when the thread has none. Any failure
// raises `error` (-1) "RunningUnderAdminAccount" (respectively "RunningUnderServiceAccount") with the
// cause nested inside.
bool RunningUnderAdminAccount();
bool RunningUnderServiceAccount();

}  // namespace ksn::sysutil
