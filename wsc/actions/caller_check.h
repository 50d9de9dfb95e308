#pragma once
// Whether the calling process was started by a given service: its token carries the service's SID.

namespace ksn::wsc {

// The Security Center service's SID (S-1-5-80-...), which Security Center's own process tokens carry.
inline constexpr const wchar_t* security_center_service_sid =
    L"S-1-5-80-3232712927-1625117661-2590453128-1738570065-3637376297";

// Whether the process token holds a group whose SID is `sid_text` and whose attributes, SE_GROUP_OWNER
// aside, are not all zero; the first such group in the token's order decides. Raises GetLastError with
// "Unable to open process token.", the SID conversion's error, and GetLastError with
// "GetTokenInformation" when the groups cannot be read. Token, SID and buffer are released on every path.
bool process_token_has_group(const wchar_t* sid_text);

}  // namespace ksn::wsc
