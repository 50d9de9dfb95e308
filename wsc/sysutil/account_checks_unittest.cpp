#include "sysutil/account_checks.h"

#include "framework/exceptions.h"
#include "ksn/sysutil/scoped_handle.h"
#include "sysutil/security_id.h"

#include <gtest/gtest.h>

namespace ksn::sysutil {
namespace {

TEST(SecurityIdTest, MakersAndRelease) {
    const security_id from_text = security_id::from_string(L"S-1-5-32-544");
    // The numbers are the parts that follow S-1-5 in the text form.
    const security_id built = nt_authority_sid({32, 544});
    EXPECT_TRUE(EqualSid(from_text.get(), built.get()));

    int released = 0;
    PSID seen = nullptr;
    const PSID raw = reinterpret_cast<PSID>(0x1234);  // never dereferenced: the routine only counts
    {
        security_id counted(raw, [&](PSID sid) {
            ++released;
            seen = sid;
        });
        // The move empties the source, so only `moved` releases the SID when both leave the scope.
        security_id moved = std::move(counted);
        EXPECT_EQ(counted.get(), nullptr);
        EXPECT_EQ(moved.get(), raw);
    }
    EXPECT_EQ(released, 1) << "released exactly once";
    EXPECT_EQ(seen, raw);

    // A view put in the place of a counted SID: the counted one is released once, the view never.
    released = 0;
    {
        security_id replaced(raw, [&](PSID) { ++released; });
        // The assignment has to release the old SID at once; the count is checked before the scope
        // ends.
        replaced = security_id::view(built.get());
        EXPECT_EQ(released, 1);
        EXPECT_EQ(replaced.get(), built.get());
    }
    EXPECT_EQ(released, 1) << "a view releases nothing";

    try {
        security_id::from_string(L"bogus");
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_INVALID_SID);
        // The text that could not be converted is part of the message.
        EXPECT_STREQ(e.what(), "ConvertStringSidToSidW: bogus");
    }
}

// The false cases include near misses: S-1-5-17 is just below the three accounts, and S-1-5-32-544
// is a group.
TEST(AccountChecksTest, ServiceAccountSids) {
    struct {
        const wchar_t* sid;
        bool service_account;
    } const cases[] = {
        {L"S-1-5-18", true},      {L"S-1-5-19", true}, {L"S-1-5-20", true},  {L"S-1-5-21-0-0-0-1000", false},
        {L"S-1-5-32-544", false}, {L"S-1-1-0", false}, {L"S-1-5-17", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_service_account_sid(security_id::from_string(c.sid).get()), c.service_account) << c.sid;
}

// Every Wine process runs with an unfiltered administrator token as an ordinary user.
TEST(AccountChecksTest, ProcessAndThreadTokens) {
    unique_handle process_token;
    // TOKEN_DUPLICATE is needed for both is_admin_token and CreateRestrictedToken.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, process_token.put()));
    EXPECT_TRUE(is_admin_token(process_token.get()));
    EXPECT_TRUE(RunningUnderAdminAccount());
    EXPECT_FALSE(RunningUnderServiceAccount());

    // A thread token that answers otherwise: the process token with Administrators for deny only.
    const security_id administrators =
        nt_authority_sid({SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    SID_AND_ATTRIBUTES deny_only{administrators.get(), 0};
    unique_handle restricted;
    ASSERT_TRUE(CreateRestrictedToken(process_token.get(), 0, 1, &deny_only, 0, nullptr, 0, nullptr,
                                      restricted.put()))
        << GetLastError();
    unique_handle impersonation;
    // SetThreadToken accepts only an impersonation token, and restricting a primary token gives a
    // primary one again, hence the duplicate.
    ASSERT_TRUE(DuplicateTokenEx(restricted.get(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, nullptr,
                                 SecurityImpersonation, TokenImpersonation, impersonation.put()))
        << GetLastError();
    // Fatal, because with an administrator token on the thread the next check could not tell the
    // two tokens apart.
    ASSERT_FALSE(is_admin_token(impersonation.get()))
        << "the restricted token still counts as an administrator";
    ASSERT_TRUE(SetThreadToken(nullptr, impersonation.get())) << GetLastError();
    EXPECT_FALSE(RunningUnderAdminAccount()) << "answered for the process token, not the thread's";
    EXPECT_FALSE(RunningUnderServiceAccount());
    // Takes the token off the thread, which would otherwise keep it for whatever runs there next.
    RevertToSelf();
    EXPECT_TRUE(RunningUnderAdminAccount()) << "the process token again";

    try {
        // A null token fails at the duplication, before membership is looked at.
        is_admin_token(nullptr);
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_INVALID_HANDLE);
        EXPECT_STREQ(e.what(), "Unable to duplicate the access token!");
    }
}

}  // namespace
}  // namespace ksn::sysutil
