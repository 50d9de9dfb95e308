#include "actions/caller_check.h"

#include "framework/raise.h"
#include "ksn/sysutil/scoped_handle.h"
#include "sysutil/security_id.h"

namespace ksn::wsc {

namespace {

const TOKEN_GROUPS* supplied_groups = nullptr;

bool groups_hold(const TOKEN_GROUPS& groups, PSID wanted) {
    for (DWORD i = 0; i < groups.GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& group = groups.Groups[i];
        if (EqualSid(group.Sid, wanted) && group_counts(group.Attributes))
            return true;
    }
    return false;
}

}  // namespace

bool group_counts(DWORD attributes) {
    // A deny-only group (as in a restricted or filtered token) or one not enabled grants nothing.
    return (attributes & SE_GROUP_ENABLED) != 0 && (attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
}

bool process_token_has_group(const wchar_t* sid_text) {
    if (supplied_groups)
        return groups_hold(*supplied_groups, sysutil::security_id::from_string(sid_text).get());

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
    return groups_hold(*buffer.as<TOKEN_GROUPS>(), wanted.get());
}

void supply_token_groups(const TOKEN_GROUPS* groups) {
    supplied_groups = groups;
}

}  // namespace ksn::wsc
