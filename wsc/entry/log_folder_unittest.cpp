// The log folder is the process's: a thread that impersonates a user without administrator rights, before
// or after the process has chosen, is given the folder the process's own token chooses.
#include "entry/log_folder.h"

#include "branding/brand_info.h"
#include "branding/brand_store.h"
#include "ksn/sysutil/scoped_handle.h"

#include <gtest/gtest.h>

#include <string>

namespace ksn::entry {
namespace {

// log_folder() asked on this thread as a user without administrator rights: the process token with the
// Administrators group for deny only.
std::wstring log_folder_as_user() {
    sysutil::unique_handle process_token;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, process_token.put()));
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    EXPECT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    SID_AND_ATTRIBUTES deny_only{administrators, 0};
    sysutil::unique_handle restricted;
    EXPECT_TRUE(CreateRestrictedToken(process_token.get(), 0, 1, &deny_only, 0, nullptr, 0, nullptr,
                                      restricted.put()));
    sysutil::unique_handle impersonation;
    EXPECT_TRUE(DuplicateTokenEx(restricted.get(), TOKEN_QUERY | TOKEN_IMPERSONATE, nullptr,
                                 SecurityImpersonation, TokenImpersonation, impersonation.put()));
    if (!SetThreadToken(nullptr, impersonation.get())) {
        ADD_FAILURE() << "SetThreadToken: " << GetLastError();
        return {};
    }
    std::wstring folder = log_folder();
    RevertToSelf();
    return folder;
}

TEST(LogFolderTest, AThreadImpersonatingAUserGetsTheProcesssFolder) {
    branding::BrandInfo installation = branding::MakeBrandInfo(branding::Brand::Orvik);
    installation.DataFolder = L"C:\\wsc_log_folder_test";
    branding::StoreBrandInfo(installation, "ksn::branding::setupkit");
    const std::wstring before = log_folder_as_user();
    const std::wstring own = log_folder();
    const std::wstring after = log_folder_as_user();
    // Every Wine process has an administrator's token: the data folder's log.
    EXPECT_TRUE(own == L"C:\\wsc_log_folder_test\\log") << std::string(own.begin(), own.end());
    EXPECT_TRUE(before == own) << std::string(before.begin(), before.end());
    EXPECT_TRUE(after == own) << std::string(after.begin(), after.end());
}

}  // namespace
}  // namespace ksn::entry
