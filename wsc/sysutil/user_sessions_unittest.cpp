#include "sysutil/user_sessions.h"

#include "framework/exceptions.h"
#include "support/process.h"
#include "sysutil/privilege_scope.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace ksn::sysutil {
namespace {

using user_sessions::session;

// Whether `name` is enabled in the calling thread's token (the process token when it has none); false also
// when the token does not hold it.
bool privilege_enabled(const wchar_t* name) {
    unique_handle token;
    // The thread token comes first because it is the one that counts while impersonating. Without
    // one, the open fails and the process token is asked instead.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, token.put())) {
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
    }
    LUID luid = {};
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &luid));
    // The set lists a single privilege, so PrivilegeCheck's answer is about that one alone.
    PRIVILEGE_SET set = {};
    set.PrivilegeCount = 1;
    set.Privilege[0].Luid = luid;
    BOOL result = FALSE;
    EXPECT_TRUE(PrivilegeCheck(token.get(), &set, &result)) << GetLastError();
    return result != FALSE;
}

bool thread_has_token() {
    unique_handle token;
    return OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, token.put()) != FALSE;
}

// The thread impersonates the process with SeTcbPrivilege disabled, as a caller holding its own thread
// token would; the fixture ends the impersonation.
class ThreadTokenTest : public testing::Test {
protected:
    void SetUp() override {
        // ImpersonateSelf gives the thread a copy of the process token, so the adjustments below
        // leave the process token as it was.
        ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
        unique_handle token;
        ASSERT_TRUE(
            OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, token.put()));
        TOKEN_PRIVILEGES privileges = {};
        // Attributes stays zero from the initialisation, which is what disables the privilege.
        privileges.PrivilegeCount = 1;
        ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeTcbPrivilege", &privileges.Privileges[0].Luid));
        ASSERT_TRUE(AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr));
        // AdjustTokenPrivileges returns TRUE even when the token lacks the privilege; only the
        // last error tells, so it must be read before another call changes it.
        ASSERT_EQ(GetLastError(), 0u) << "the token must hold SeTcbPrivilege for these cases";
        ASSERT_FALSE(privilege_enabled(L"SeTcbPrivilege"));
    }
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so the thread does not carry
    // the token into later tests.
    void TearDown() override { RevertToSelf(); }
};

TEST_F(ThreadTokenTest, PrivilegeScopeRestoresThePreviousState) {
    {
        // The state is off before the first set and on before the second. A scope that replaced
        // its record at the second set would leave the privilege on at the end, and the check
        // after the block would fail.
        privilege_scope scope;
        scope.set(L"SeTcbPrivilege", true);
        EXPECT_TRUE(privilege_enabled(L"SeTcbPrivilege"));
        scope.set(L"SeTcbPrivilege", false);
        scope.set(L"SeTcbPrivilege", true);  // the first record stays
    }
    EXPECT_FALSE(privilege_enabled(L"SeTcbPrivilege"));
    EXPECT_TRUE(thread_has_token()) << "the scope did not impersonate, so it keeps the thread's token";
}

// Whatever state each privilege had before the scope is the state it has after it: one enabled before
// stays enabled whether the scope enabled it again or disabled it. (The system may list an unchanged
// privilege in the previous state or leave it out; both must restore the same.)
TEST_F(ThreadTokenTest, PrivilegeScopeRestoresExactlyTheStateBefore) {
    // `sets` is the sequence of calls made in one scope, starting from `enabled_before`.
    struct {
        const wchar_t* name;
        bool enabled_before;
        std::vector<bool> sets;
    } const cases[] = {
        {L"SeTcbPrivilege", true, {true}},
        {L"SeTcbPrivilege", true, {false}},
        {L"SeTcbPrivilege", true, {true, false}},
        {L"SeTcbPrivilege", false, {false}},
        {L"SeTcbPrivilege", false, {false, true}},
        {L"SeBackupPrivilege", true, {true}},
        {L"SeBackupPrivilege", false, {true}},
        // Enabled by default: its attributes carry SE_PRIVILEGE_ENABLED_BY_DEFAULT as well.
        {L"SeChangeNotifyPrivilege", true, {true}},
        {L"SeChangeNotifyPrivilege", true, {false}},
    };
    for (const auto& c : cases) {
        unique_handle token;
        ASSERT_TRUE(
            OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, token.put()));
        TOKEN_PRIVILEGES before = {};
        before.PrivilegeCount = 1;
        ASSERT_TRUE(LookupPrivilegeValueW(nullptr, c.name, &before.Privileges[0].Luid));
        // The cases share the thread's token, so each one first puts its privilege into the state
        // it needs rather than relying on what the case before left.
        before.Privileges[0].Attributes = c.enabled_before ? SE_PRIVILEGE_ENABLED : 0;
        ASSERT_TRUE(AdjustTokenPrivileges(token.get(), FALSE, &before, 0, nullptr, nullptr));
        ASSERT_EQ(privilege_enabled(c.name), c.enabled_before);
        {
            privilege_scope scope;
            // For {true, {true, false}} the first set changes nothing, the second turns the
            // privilege off, and the end of the scope has to turn it on again. Checking after each
            // set shows that the scope really acted, not just that the end state matches.
            for (const bool enable : c.sets) {
                scope.set(c.name, enable);
                EXPECT_EQ(privilege_enabled(c.name), enable);
            }
        }
        EXPECT_EQ(privilege_enabled(c.name), c.enabled_before)
            << testing::PrintToString(std::wstring(c.name)) << " enabled before: " << c.enabled_before
            << ", sets: " << testing::PrintToString(c.sets);
    }
}

// The thread impersonates a copy of the process token from which SeTcbPrivilege is removed, as a caller
// whose account lacks it would; the fixture ends the impersonation.
class TokenWithoutTcbTest : public testing::Test {
protected:
    void SetUp() override {
        unique_handle process;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_IMPERSONATE,
                                     process.put()));
        LUID_AND_ATTRIBUTES removed = {};
        ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeTcbPrivilege", &removed.Luid));
        unique_handle restricted;
        ASSERT_TRUE(
            CreateRestrictedToken(process.get(), 0, 0, nullptr, 1, &removed, 0, nullptr, restricted.put()))
            << GetLastError();
        unique_handle impersonation;
        ASSERT_TRUE(DuplicateToken(restricted.get(), SecurityImpersonation, impersonation.put()))
            << GetLastError();
        ASSERT_TRUE(SetThreadToken(nullptr, impersonation.get())) << GetLastError();
        // The privilege is gone, not just disabled: enabling it changes nothing.
        unique_handle thread;
        ASSERT_TRUE(
            OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, thread.put()));
        TOKEN_PRIVILEGES wanted = {};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0] = {removed.Luid, SE_PRIVILEGE_ENABLED};
        ASSERT_TRUE(AdjustTokenPrivileges(thread.get(), FALSE, &wanted, 0, nullptr, nullptr));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED)) << "the token still holds it";
    }
    void TearDown() override { RevertToSelf(); }
};

// Setting a privilege the token does not hold changes nothing and raises nothing (AdjustTokenPrivileges
// succeeds with ERROR_NOT_ALL_ASSIGNED); whatever needed it fails on its own.
TEST_F(TokenWithoutTcbTest, PrivilegeTheTokenLacksIsNoFailure) {
    {
        privilege_scope scope;
        EXPECT_NO_THROW(scope.set(L"SeTcbPrivilege", true));
        EXPECT_FALSE(privilege_enabled(L"SeTcbPrivilege"));
        EXPECT_NO_THROW(scope.set(L"SeTcbPrivilege", false));
    }
    EXPECT_FALSE(privilege_enabled(L"SeTcbPrivilege"));
    EXPECT_TRUE(thread_has_token()) << "the thread lost its own token";
}

// Without SeTcbPrivilege the start in user sessions still gives one entry per chosen session: there, each
// session's token read fails for itself (ERROR_PRIVILEGE_NOT_HELD on Windows).
TEST_F(TokenWithoutTcbTest, StartInSessionsGivesEachSessionItsEntry) {
    std::vector<DWORD> asked;
    std::vector<started_process> started;
    ASSERT_NO_THROW(started = user_sessions::start_in_sessions(
                        [] {
                            return std::vector<session>{{1, WTSActive}, {2, WTSDisconnected}};
                        },
                        [&](DWORD id) -> started_process {
                            asked.push_back(id);
                            throw exceptions::error(ERROR_PRIVILEGE_NOT_HELD,
                                                    "Unable to retrieve the primary token of session %lu!",
                                                    id);
                        }));
    EXPECT_EQ(asked, (std::vector<DWORD>{1, 2}));
    ASSERT_EQ(started.size(), 2u);
    for (const started_process& entry : started) {
        EXPECT_TRUE(entry.error);
        EXPECT_FALSE(entry.process);
    }
    EXPECT_FALSE(privilege_enabled(L"SeTcbPrivilege"));
}

TEST_F(ThreadTokenTest, SeTcbPrivilegeIsRestoredWhenEnumerationFails) {
    bool enabled_during_enumeration = false;
    try {
        // The listing step throws while the scope inside start_in_sessions is alive, so the
        // privilege has to be restored by stack unwinding. The start step must not be reached.
        user_sessions::start_in_sessions(
            [&]() -> std::vector<session> {
                enabled_during_enumeration = privilege_enabled(L"SeTcbPrivilege");
                SetLastError(ERROR_ACCESS_DENIED);
                throw exceptions::error(ERROR_ACCESS_DENIED, "Unable to enumerate sessions!");
            },
            [](DWORD) -> started_process { throw std::logic_error("no session to start in"); });
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "Unable to enumerate sessions!");
    }
    // This shows the privilege was on when the listing ran; without it, the next check would also
    // pass if the privilege had never been enabled.
    EXPECT_TRUE(enabled_during_enumeration);
    EXPECT_FALSE(privilege_enabled(L"SeTcbPrivilege"));
}

TEST(PrivilegeScopeTest, ImpersonatesOnlyForItsLife) {
    // The test needs a thread without a token, since the scope impersonates only when there is
    // none. A leftover impersonation from another test would make it meaningless.
    ASSERT_FALSE(thread_has_token());
    {
        privilege_scope scope;
        // The token is there before any call to set, so the constructor is what starts the
        // impersonation.
        EXPECT_TRUE(thread_has_token());
        scope.set(L"SeTcbPrivilege", true);
        EXPECT_TRUE(privilege_enabled(L"SeTcbPrivilege"));
        try {
            // An unknown name fails at the lookup, and the exception is caught inside the scope's
            // block, so the scope still ends normally after an error.
            scope.set(L"SeNoSuchPrivilege", true);
            FAIL() << "no exception";
        } catch (const exceptions::error& e) {
            EXPECT_EQ(e.code(), ERROR_NO_SUCH_PRIVILEGE);
            EXPECT_STREQ(e.what(), "Unable to lookup privilege 'SeNoSuchPrivilege'!");
        }
    }
    EXPECT_FALSE(thread_has_token()) << "the impersonation ended with the scope";
}

// Session 0 appears with both accepted states to show that its id alone excludes it. The other
// rows have nonzero ids, so there the state decides.
TEST(UserSessionsTest, SessionChoice) {
    struct {
        session candidate;
        bool chosen;
    } const cases[] = {
        {{0, WTSActive}, false},      {{0, WTSDisconnected}, false}, {{1, WTSActive}, true},
        {{2, WTSDisconnected}, true}, {{3, WTSConnected}, false},    {{4, WTSListen}, false},
        {{5, WTSIdle}, false},        {{6, WTSDown}, false},         {{7, WTSConnectQuery}, false},
        {{8, WTSShadow}, false},      {{9, WTSReset}, false},        {{10, WTSInit}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(user_sessions::is_user_session(c.candidate), c.chosen)
            << "session " << c.candidate.id << " state " << c.candidate.state;
}

TEST(UserSessionsTest, EachChosenSessionGetsAnEntryInOrder) {
    // The ids are out of numeric order so that a sorted result would be noticed. Session 0 drops
    // out by id and session 3 by state, which leaves 2, 5 and 1.
    const std::vector<session> sessions = {
        {0, WTSActive}, {3, WTSListen}, {2, WTSActive}, {5, WTSDisconnected}, {1, WTSActive}};
    std::vector<DWORD> asked;
    const auto started = user_sessions::start_in_sessions(
        [&] { return sessions; },
        [&](DWORD id) {
            asked.push_back(id);
            // The first chosen session fails, so the calls for 5 and 1 prove that one failure does
            // not stop the rest.
            if (id == 2)
                throw exceptions::error(ERROR_NO_TOKEN,
                                        "Unable to retrieve the primary token of session %lu!", id);
            started_process fake;
            // The made-up process id encodes the session: 105 for session 5 and 101 for session 1,
            // which ties each entry to its call.
            fake.process_id = 100 + id;
            return fake;
        });
    EXPECT_EQ(asked, (std::vector<DWORD>{2, 5, 1}));
    ASSERT_EQ(started.size(), 3u);
    ASSERT_TRUE(started[0].error);
    EXPECT_EQ(started[0].process_id, 0u);
    EXPECT_FALSE(started[0].process);
    try {
        // Rethrowing shows that the stored exception keeps its type, code and formatted message.
        std::rethrow_exception(started[0].error);
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_NO_TOKEN);
        EXPECT_STREQ(e.what(), "Unable to retrieve the primary token of session 2!");
    }
    EXPECT_FALSE(started[1].error);
    EXPECT_EQ(started[1].process_id, 105u);
    EXPECT_EQ(started[2].process_id, 101u);

    // With session 0 alone nothing is chosen. Had the start step been called, its logic_error
    // would have been caught and stored as an entry, so an empty result proves it was not.
    const auto none = user_sessions::start_in_sessions(
        [] {
            return std::vector<session>{{0, WTSActive}};
        },
        [](DWORD) -> started_process { throw std::logic_error("x"); });
    EXPECT_TRUE(none.empty());
}

TEST(UserSessionsTest, SessionTokenAndStartUnderWine) {
    // Wine answers every session with the process's own, unfiltered token: the token is used unchanged
    // both below Windows Vista (no elevation question) and after it (the elevation type is full).
    for (const DWORD major : {5u, 10u}) {
        const unique_handle token = user_sessions::session_token(1, major);
        ASSERT_TRUE(token) << major;
        TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
        DWORD size = 0;
        ASSERT_TRUE(GetTokenInformation(token.get(), TokenElevationType, &type, sizeof(type), &size));
        EXPECT_NE(type, TokenElevationTypeLimited);
    }

    // The start in one session, as the steps run it for each user session: Wine gives session 1 the
    // process's token, and the child really runs. (Wine enumerates no sessions, so the enumeration, and
    // whole runs that start in several real sessions with other users' tokens, only Windows exercises.)
    const std::wstring child = L"\"" + wsc_test::bin_folder() + L"test_child.exe\" exit 7";
    // Session 0 is listed too but filtered out, so a single entry is expected. The listing is
    // supplied here, while the token query and the start are the real ones.
    const auto started = user_sessions::start_in_sessions(
        [] {
            return std::vector<session>{{0, WTSActive}, {1, WTSActive}};
        },
        [&](DWORD id) { return user_sessions::start_in_session(id, child); });
    ASSERT_EQ(started.size(), 1u);
    ASSERT_FALSE(started[0].error);
    ASSERT_TRUE(started[0].process);
    // The handle and the id are separate fields, so this confirms that they name the same process.
    EXPECT_EQ(GetProcessId(started[0].process.get()), started[0].process_id);
    // The wait is limited to 30 seconds so that a hanging child fails the test instead of blocking
    // it.
    EXPECT_EQ(WaitForSingleObject(started[0].process.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(started[0].process.get(), &code));
    // The child returns 7 only if its arguments arrived intact; without a recognised command it
    // would return 255.
    EXPECT_EQ(code, 7u) << "the child did not run its command line";

    EXPECT_TRUE(user_sessions::enumerate().empty()) << "Wine enumerates sessions now: test the whole run";
    // An empty listing is a success with no entries, not an error.
    EXPECT_TRUE(start_process_in_user_sessions(child).empty());
}

}  // namespace
}  // namespace ksn::sysutil
