// Judging an object by its own descriptor: an event stands for the folder here, because Wine keeps an
// event's DACL as it was set, where it rebuilds a folder's from its mode bits. A DACL larger than the
// buffer the descriptor is first read into is read whole and judged entry by entry.
#include "ksn/sysutil/folder_security.h"

#include <gtest/gtest.h>

#include <vector>

namespace ksn::sysutil {
namespace {

// An event owned by this process's user whose DACL denies `denied` made-up accounts, then allows SYSTEM,
// the Administrators and the user everything and, when `foreign_at_end`, Everyone everything.
unique_handle event_with_dacl(std::size_t denied, bool foreign_at_end) {
    const sid_value user = own_user();
    const sid_value system = sid_value::well_known(WinLocalSystemSid);
    const sid_value administrators = sid_value::well_known(WinBuiltinAdministratorsSid);
    const sid_value everyone = sid_value::well_known(WinWorldSid);
    EXPECT_TRUE(user && system && administrators && everyone);
    std::vector<DWORD> acl_bytes((denied + 4) * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE) / 4 + 8);
    auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
    EXPECT_TRUE(InitializeAcl(acl, static_cast<DWORD>(acl_bytes.size() * 4), ACL_REVISION));
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    for (std::size_t i = 0; i < denied; ++i) {
        PSID account = nullptr;
        EXPECT_TRUE(AllocateAndInitializeSid(&nt, 5, SECURITY_NT_NON_UNIQUE, 11, 22, 33,
                                             static_cast<DWORD>(2000 + i), 0, 0, 0, &account));
        const unique_freesid account_owner(account);
        EXPECT_TRUE(AddAccessDeniedAce(acl, ACL_REVISION, GENERIC_ALL, account));
    }
    for (const sid_value* trusted : {&system, &administrators, &user})
        EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, trusted->get()));
    if (foreign_at_end) {
        EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, everyone.get()));
    }
    SECURITY_DESCRIPTOR descriptor;
    EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorOwner(&descriptor, user.get(), FALSE));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    unique_handle event(CreateEventW(&attributes, TRUE, FALSE, nullptr));
    EXPECT_TRUE(event) << GetLastError();
    return event;
}

TEST(FolderSecurityTest, AnObjectIsJudgedOnEveryEntryOfItsDaclWhateverItsSize) {
    const sid_value user = own_user();
    ASSERT_TRUE(user);
    const struct {
        std::size_t denied;
        bool foreign_at_end;
        bool trusted;
    } cases[] = {{0, false, true}, {0, true, false}, {60, false, true}, {60, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.denied << " denied, foreign entry " << c.foreign_at_end);
        const unique_handle event = event_with_dacl(c.denied, c.foreign_at_end);
        ASSERT_TRUE(event);
        DWORD needed = 0;
        GetKernelObjectSecurity(event.get(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
        if (c.denied > 0) {
            ASSERT_GT(needed, 1024u);  // more than the first read's buffer on the stack holds
        }
        SetLastError(0);
        EXPECT_EQ(is_trusted_object(event.get(), user.get(), true), c.trusted) << GetLastError();
    }
}

}  // namespace
}  // namespace ksn::sysutil
