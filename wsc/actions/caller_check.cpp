#include "actions/caller_check.h"

#include "framework/raise.h"
#include "sysutil/scoped_handle.h"
#include "sysutil/security_id.h"

#include <windows.h>

namespace ksn::wsc {

bool process_token_has_group(const wchar_t* sid_text) {
    sysutil::unique_handle token;
    exceptions::check_last_error(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()),
                                 "Unable to open process token.");
    const sysutil::security_id wanted = sysutil::security_id::from_string(sid_text);

    DWORD size = 0;
    GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size);
    const sysutil::heap_buffer buffer(size);
    // A failed second query leaves the groups unread: the caller cannot be vouched for.
    exceptions::check_last_error(
        GetTokenInformation(token.get(), TokenGroups, buffer.get(), static_cast<DWORD>(buffer.size()), &size),
        "GetTokenInformation");

    const auto* groups = buffer.as<TOKEN_GROUPS>();
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& group = groups->Groups[i];
        if (EqualSid(group.Sid, wanted.get()) &&
            (group.Attributes & ~static_cast<DWORD>(SE_GROUP_OWNER)) != 0)
            return true;
    }
    return false;
}

}  // namespace ksn::wsc
