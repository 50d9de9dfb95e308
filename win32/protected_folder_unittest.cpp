// The product's protected folders: the descriptor they are made with, read back where it is built (Wine
// neither keeps a folder's descriptor nor enforces it), and the refusal of a folder that is a link.
#include "ksn/sysutil/protected_folder.h"

#include "support/log_file.h"
#include "support/unix_link.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ksn::sysutil {
namespace {

TEST(ProtectedFolderTest, DescriptorGrantsSystemAndAdministratorsAllUsersReadAndInheritsNothing) {
    const unique_local_memory descriptor = protected_folder_descriptor();
    ASSERT_TRUE(descriptor) << GetLastError();
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor.get(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        << GetLastError();
    const unique_local_memory text_owner(text);
    EXPECT_STREQ(text, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");

    // The same read entry by entry: a protected DACL, three allowing entries that every file and folder
    // made inside inherits.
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
    } expected[] = {{WinLocalSystemSid, FILE_ALL_ACCESS},
                    {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
                    {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}};
    for (DWORD i = 0; i < 3; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
        EXPECT_EQ(allowed->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << i;
        EXPECT_EQ(allowed->Mask, expected[i].access) << i;
        EXPECT_TRUE(IsWellKnownSid(const_cast<DWORD*>(&allowed->SidStart), expected[i].who)) << i;
    }
}

TEST(ProtectedFolderTest, MakesEveryMissingLevelAndTakesAnExistingFolder) {
    const wsc_test::temp_folder scratch(L"wsc_protected");
    const std::wstring folder = (scratch.path() / L"Company" / L"Product" / L"log").wstring();
    EXPECT_TRUE(make_protected_folder(folder)) << GetLastError();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(make_protected_folder(folder)) << GetLastError();
    EXPECT_TRUE(make_protected_folder(scratch.path().wstring() + L"/Company/Product/")) << GetLastError();
}

TEST(ProtectedFolderTest, RefusesALinkAndAFile) {
    const wsc_test::temp_folder scratch(L"wsc_protected_link");
    const std::filesystem::path elsewhere = scratch.path() / L"elsewhere";
    std::filesystem::create_directory(elsewhere);
    const std::wstring link = (scratch.path() / L"log").wstring();
    std::string problem;
    ASSERT_TRUE(wsc_test::make_unix_symlink(link, elsewhere.wstring(), &problem)) << problem;
    SetLastError(0);
    EXPECT_FALSE(make_protected_folder(link));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    EXPECT_TRUE(wsc_test::remove_unix_symlink(link));

    const std::wstring file = (scratch.path() / L"file").wstring();
    { std::ofstream(std::filesystem::path(file)) << "x"; }
    EXPECT_FALSE(make_protected_folder(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

}  // namespace
}  // namespace ksn::sysutil
