#pragma once
// Whether the calling process was started by a given service: its token carries the service's SID.

#include <windows.h>

namespace ksn::wsc {

// The Security Center service's SID (S-1-5-80-...), which Security Center's own process tokens carry.
inline constexpr const wchar_t* security_center_service_sid =
    L"S-1-5-80-3232712927-1625117661-2590453128-1738570065-3637376297";

// Whether a group's attributes make it count as membership: enabled and not for deny only, the test
// CheckTokenMembership applies.
bool group_counts(DWORD attributes);

// Whether the process token holds a group whose SID is `sid_text` and that counts (`group_counts`).
// Raises GetLastError with "Unable to open process token.", the SID conversion's error, and GetLastError
// with "GetTokenInformation" when the groups cannot be read. Token, SID and buffer are released on every
// path.
bool process_token_has_group(const wchar_t* sid_text);

// For tests only: the group list read in place of the process token's (null: the token's again). No Wine
// process carries the Security Center service's SID, so only this reaches the allowed path there.
void supply_token_groups(const TOKEN_GROUPS* groups);

}  // namespace ksn::wsc
