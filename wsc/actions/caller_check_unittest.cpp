// The group walk of the disable request's caller check, against this process's own token: a Wine token
// never carries the Security Center service's SID, but it does carry Everyone and the Administrators.
#include "actions/caller_check.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace ksn::wsc {
namespace {

TEST(CallerCheckTest, FindsTheGroupsTheTokenCarries) {
    struct row {
        const wchar_t* sid;
        bool carried;
    };
    const row rows[] = {
        {L"S-1-1-0", true},       // Everyone
        {L"S-1-5-32-544", true},  // Administrators (every Wine process)
        {L"S-1-5-11", true},      // Authenticated Users
        {security_center_service_sid, false},
        {L"S-1-5-32-546", false},         // Guests
        {L"S-1-5-21-0-0-0-1000", false},  // the user itself is not among the groups
    };
    for (const row& r : rows) {
        EXPECT_EQ(process_token_has_group(r.sid), r.carried) << testing::PrintToString(std::wstring(r.sid));
    }
}

TEST(CallerCheckTest, AnUnreadableSidRaises) {
    try {
        process_token_has_group(L"not a SID");
        ADD_FAILURE() << "nothing raised";
    } catch (const exceptions::error& failure) {
        EXPECT_EQ(failure.code(), ERROR_INVALID_SID) << failure.what();
    }
}

}  // namespace
}  // namespace ksn::wsc
