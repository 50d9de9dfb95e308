// The descriptors a run builds in binary form, held against what the system makes of their texts: the
// same control bits and the same DACL, entry for entry, for SYSTEM and for a user of its own.
#include "ksn/sysutil/dacl_descriptor.h"
#include "ksn/sysutil/folder_security.h"
#include "ksn/sysutil/protected_folder.h"
#include "ksn/sysutil/protected_folder_sddl.h"
#include "support/security_read_back.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <string>

namespace ksn::sysutil {
namespace {

struct entry_read {
    BYTE type = 0;
    BYTE flags = 0;
    ACCESS_MASK mask = 0;
    std::wstring sid;
    bool operator==(const entry_read&) const = default;
};

// The control bits that say what the descriptor holds, and its DACL's entries in order.
void read(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL& control,
          std::vector<entry_read>& entries) {
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision)) << GetLastError();
    PSID owner = nullptr;
    PSID group = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    ASSERT_TRUE(GetSecurityDescriptorGroup(descriptor, &group, &defaulted));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(group, nullptr);
    BOOL present = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        entries.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask,
                           wsc_test::sid_text(const_cast<DWORD*>(&allowed->SidStart))});
    }
}

void expect_same(PSECURITY_DESCRIPTOR built, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR converted = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &converted, nullptr))
        << GetLastError();
    const unique_local_memory converted_owner(converted);
    SECURITY_DESCRIPTOR_CONTROL built_control = 0;
    SECURITY_DESCRIPTOR_CONTROL converted_control = 0;
    std::vector<entry_read> built_entries;
    std::vector<entry_read> converted_entries;
    read(built, built_control, built_entries);
    read(converted, converted_control, converted_entries);
    constexpr SECURITY_DESCRIPTOR_CONTROL held =
        SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_DACL_DEFAULTED | SE_DACL_AUTO_INHERITED | SE_SELF_RELATIVE;
    EXPECT_EQ(built_control & held, converted_control & held) << std::hex << built_control;
    ASSERT_EQ(built_entries.size(), converted_entries.size());
    for (std::size_t i = 0; i < built_entries.size(); ++i) {
        EXPECT_EQ(built_entries[i].type, converted_entries[i].type) << i;
        EXPECT_EQ(built_entries[i].flags, converted_entries[i].flags) << i;
        EXPECT_EQ(built_entries[i].mask, converted_entries[i].mask) << std::hex << i;
        EXPECT_EQ(built_entries[i].sid, converted_entries[i].sid) << i;
    }
    EXPECT_TRUE(IsValidSecurityDescriptor(built));
}

// A user's SID as a domain's accounts have them, and SYSTEM's, whose own entry the private descriptors
// leave out.
const wchar_t* const users[] = {L"S-1-5-21-1004336348-1177238915-682003330-1001", L"S-1-5-18"};

TEST(DaclDescriptorTest, PrivateDescriptorsEqualWhatTheirTextsConvertTo) {
    for (const wchar_t* user : users) {
        SCOPED_TRACE(testing::Message() << "user " << std::string(user, user + std::wcslen(user)));
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(user, &sid));
        const unique_local_memory sid_owner(sid);
        const unique_local_memory file = private_file_descriptor(sid);
        ASSERT_TRUE(file) << GetLastError();
        expect_same(file.get(), private_file_sddl(user));
        const unique_local_memory folder = private_folder_descriptor(sid);
        ASSERT_TRUE(folder) << GetLastError();
        expect_same(folder.get(), private_folder_sddl(user));
    }
}

TEST(DaclDescriptorTest, ProtectedFolderDescriptorEqualsWhatItsTextConvertsTo) {
    const unique_local_memory descriptor = protected_folder_descriptor();
    ASSERT_TRUE(descriptor) << GetLastError();
    expect_same(descriptor.get(), protected_folder_sddl);
}

TEST(DaclDescriptorTest, RefusesWhatItCannotBuild) {
    EXPECT_FALSE(private_file_descriptor(nullptr));
    BYTE not_a_sid[SECURITY_MAX_SID_SIZE] = {};
    SetLastError(0);
    EXPECT_FALSE(protected_dacl_descriptor({{not_a_sid, FILE_ALL_ACCESS, 0}}));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
    const sid_value system = sid_value::well_known(WinLocalSystemSid);
    ASSERT_TRUE(system);
    const allowed_entry entry{system.get(), FILE_ALL_ACCESS, 0};
    EXPECT_TRUE(protected_dacl_descriptor({entry, entry, entry, entry}));
    SetLastError(0);
    EXPECT_FALSE(protected_dacl_descriptor({entry, entry, entry, entry, entry}));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(DaclDescriptorTest, OwnUserIsTheTokensUser) {
    const sid_value user = own_user();
    ASSERT_TRUE(user);
    EXPECT_EQ(wsc_test::sid_text(user.get()), wsc_test::own_user_sid());
}

}  // namespace
}  // namespace ksn::sysutil
