// The descriptor of the product's folders under ProgramData, read entry by entry where it is built
// (folder_chain_unittest.cpp reads back what folders made with it get).
#include "ksn/sysutil/protected_folder.h"

#include <gtest/gtest.h>

#include <sddl.h>

namespace ksn::sysutil {
namespace {

TEST(ProtectedFolderTest, DescriptorGrantsSystemAndAdministratorsAllUsersListingAndInheritsNothing) {
    const unique_local_memory descriptor = protected_folder_descriptor();
    ASSERT_TRUE(descriptor) << GetLastError();
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor.get(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        << GetLastError();
    const unique_local_memory text_owner(text);
    EXPECT_STREQ(text, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x1200a9;;;BU)");

    // The same read entry by entry: a protected DACL; SYSTEM and Administrators on every folder and file
    // made inside, Users on the folders alone.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << std::hex << control;
    EXPECT_TRUE(control & SE_DACL_PRESENT) << std::hex << control;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    ASSERT_EQ(dacl->AceCount, 3);
    const struct {
        WELL_KNOWN_SID_TYPE who;
        ACCESS_MASK access;
        BYTE inheritance;
    } expected[] = {
        {WinLocalSystemSid, FILE_ALL_ACCESS, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
        {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, CONTAINER_INHERIT_ACE}};
    for (DWORD i = 0; i < 3; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
        EXPECT_EQ(allowed->Header.AceFlags, expected[i].inheritance) << i;
        EXPECT_EQ(allowed->Mask, expected[i].access) << i;
        EXPECT_TRUE(IsWellKnownSid(const_cast<DWORD*>(&allowed->SidStart), expected[i].who)) << i;
    }
}

}  // namespace
}  // namespace ksn::sysutil
