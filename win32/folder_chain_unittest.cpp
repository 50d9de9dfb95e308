// The chain of the product's folders in a scratch folder standing for ProgramData: what the levels it
// makes read back, every level replaced by a link (before the chain is opened, and between opening a level
// and the one below it), a level someone else made first, and the held folder.
#include "ksn/sysutil/folder_chain.h"

#include "ksn/sysutil/folder_security.h"
#include "ksn/sysutil/protected_folder.h"
#include "support/log_file.h"
#include "support/security_read_back.h"
#include "support/unix_link.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ksn::sysutil {
namespace {

namespace fs = std::filesystem;

class FolderChainTest : public testing::Test {
protected:
    ~FolderChainTest() override {
        detail::before_level_opened = nullptr;
        seam() = nullptr;
        // Links first: removing a tree would follow them and empty their targets.
        for (const auto& link : links_)
            wsc_test::remove_unix_symlink(link.wstring());
    }

    fs::path level(std::size_t index) const {
        fs::path path = root_;
        for (std::size_t i = 0; i <= index; ++i)
            path /= levels_[i];
        return path;
    }

    bool open(held_folder& folder, missing_levels missing = missing_levels::make) {
        return open_folder_chain(root_.wstring(), levels_, missing, descriptor_.get(), folder);
    }

    void link(const fs::path& link, const fs::path& target) {
        std::string problem;
        ASSERT_TRUE(wsc_test::make_unix_symlink(link.wstring(), target.wstring(), &problem)) << problem;
        links_.push_back(link);
    }

    // Runs `work` on this thread as a user without administrator rights: the process token with the
    // Administrators group for deny only.
    template <class Work>
    static void as_user(Work work) {
        unique_handle process_token;
        ASSERT_TRUE(
            OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, process_token.put()));
        BYTE administrators[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof administrators;
        ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
        SID_AND_ATTRIBUTES deny_only{administrators, 0};
        unique_handle restricted;
        ASSERT_TRUE(CreateRestrictedToken(process_token.get(), 0, 1, &deny_only, 0, nullptr, 0, nullptr,
                                          restricted.put()))
            << GetLastError();
        unique_handle impersonation;
        ASSERT_TRUE(DuplicateTokenEx(restricted.get(), TOKEN_QUERY | TOKEN_IMPERSONATE, nullptr,
                                     SecurityImpersonation, TokenImpersonation, impersonation.put()));
        ASSERT_TRUE(SetThreadToken(nullptr, impersonation.get())) << GetLastError();
        work();
        RevertToSelf();
    }

    // What the hook of the chain does, for the test that sets it.
    static std::function<void(std::size_t)>& seam() {
        static std::function<void(std::size_t)> hook;
        return hook;
    }
    static void call_seam(std::size_t index) {
        if (seam())
            seam()(index);
    }

    const wsc_test::temp_folder scratch_{L"wsc_chain"};
    const fs::path root_ = scratch_.path() / L"ProgramData";
    const fs::path target_ = scratch_.path() / L"target";
    const std::vector<std::wstring> levels_{L"Company", L"Product", L"log"};
    const unique_local_memory descriptor_ = protected_folder_descriptor();
    std::vector<fs::path> links_;

    void SetUp() override {
        fs::create_directories(root_);
        fs::create_directories(target_);
        ASSERT_TRUE(descriptor_);
    }
};

// Wine maps the descriptor a folder or file is made with to its mode bits and reads one back from them:
// one made with none reads back an Everyone entry that every file inside would inherit. Made by a user,
// who may take nothing over: the levels are the product's from the moment they are made.
TEST_F(FolderChainTest, LevelsItMakesAndFilesMadeInTheHeldFolderGiveNobodyElseFileAccess) {
    held_folder folder;
    bool opened = false;
    as_user([&] { opened = open(folder); });
    ASSERT_TRUE(opened) << GetLastError();
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        const std::wstring read_back = wsc_test::dacl_read_back(level(i));
        EXPECT_NE(read_back.find(L"(A;OICI;FA;;;SY)"), std::wstring::npos) << i << ": " << read_back;
        EXPECT_EQ(wsc_test::others_file_access(level(i)), std::vector<std::wstring>{})
            << i << ": " << read_back;
    }
    const unique_local_memory file_descriptor = private_file_descriptor(own_user().get());
    bool created = false;
    const unique_file_handle file = folder.open_file(L"wsc.log", FILE_APPEND_DATA, FILE_SHARE_READ,
                                                     FILE_OPEN_IF, file_descriptor.get(), &created);
    ASSERT_TRUE(file) << GetLastError();
    EXPECT_TRUE(created);
    const std::wstring read_back = wsc_test::dacl_read_back(level(2) / L"wsc.log");
    EXPECT_NE(read_back.find(L"(A;;FA;;;SY)"), std::wstring::npos) << read_back;
    EXPECT_EQ(wsc_test::others_file_access(level(2) / L"wsc.log"), std::vector<std::wstring>{}) << read_back;
}

// Each level in turn is a link (a user's junction on Windows, a Unix symbolic link here), to a folder or
// to nothing: the chain stops there, and nothing is made where the link points.
TEST_F(FolderChainTest, ALevelThatIsALinkIsRefusedAndNothingIsMadeWhereItPoints) {
    for (std::size_t index = 0; index < levels_.size(); ++index) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE("level " + std::to_string(index) + (dangling ? ", dangling" : ""));
            if (index > 0)
                fs::create_directories(level(index - 1));
            // A link to nothing is made to a folder that then goes (Wine shows a dangling link as nothing).
            const fs::path pointed = dangling ? target_ / L"missing" : target_;
            fs::create_directories(pointed);
            ASSERT_NO_FATAL_FAILURE(link(level(index), pointed));
            if (dangling)
                fs::remove(pointed);
            held_folder folder;
            SetLastError(0);
            EXPECT_FALSE(open(folder));
            // A dangling one opens as nothing under Wine; Windows opens the link itself and refuses it.
            if (!dangling) {
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
            }
            EXPECT_FALSE(folder);
            EXPECT_TRUE(fs::is_empty(target_));
            EXPECT_FALSE(fs::exists(target_ / L"missing"));
            // Removed while it points at something, so that its going can be seen.
            fs::create_directories(pointed);
            ASSERT_TRUE(wsc_test::remove_unix_symlink(level(index).wstring()));
            links_.pop_back();
            fs::remove(target_ / L"missing");
        }
    }
}

// The same swap made while the chain is being opened: after the level above is opened and checked, the
// level is moved away and a link put in its place.
TEST_F(FolderChainTest, ALevelSwappedForALinkWhileTheChainOpensIsRefused) {
    for (std::size_t index = 0; index < levels_.size(); ++index) {
        SCOPED_TRACE("level " + std::to_string(index));
        fs::create_directories(level(levels_.size() - 1));
        seam() = [&, index](std::size_t opening) {
            if (opening != index)
                return;
            fs::rename(level(index), scratch_.path() / L"moved");
            ASSERT_NO_FATAL_FAILURE(link(level(index), target_));
        };
        detail::before_level_opened = &call_seam;
        held_folder folder;
        SetLastError(0);
        EXPECT_FALSE(open(folder));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
        EXPECT_TRUE(fs::is_empty(target_));
        detail::before_level_opened = nullptr;
        ASSERT_TRUE(wsc_test::remove_unix_symlink(level(index).wstring()));
        links_.pop_back();
        fs::rename(scratch_.path() / L"moved", level(index));
    }
}

// A level someone made before the product (any user may make folders in ProgramData), with access of
// their choosing: an administrator's chain takes it over, so that it reads back as one the chain made; a
// token without administrator rights may not, and gets nothing.
TEST_F(FolderChainTest, ALevelMadeFirstByAnotherIsTakenOverByAnAdministratorOnly) {
    fs::create_directories(level(0));  // made with no descriptor: Everyone may read it and what it holds
    ASSERT_NE(wsc_test::others_file_access(level(0)), std::vector<std::wstring>{})
        << wsc_test::dacl_read_back(level(0));

    held_folder as_user_folder;
    bool user_opened = true;
    DWORD user_error = 0;
    as_user([&] {
        SetLastError(0);
        user_opened = open(as_user_folder);
        user_error = GetLastError();
    });
    EXPECT_FALSE(user_opened);
    EXPECT_EQ(user_error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(wsc_test::others_file_access(level(0)), std::vector<std::wstring>{});
    EXPECT_FALSE(fs::exists(level(1)));

    held_folder folder;
    ASSERT_TRUE(open(folder)) << GetLastError();
    EXPECT_EQ(wsc_test::others_file_access(level(0)), std::vector<std::wstring>{})
        << wsc_test::dacl_read_back(level(0));
}

TEST_F(FolderChainTest, MissingLevelsAreMadeOnlyWhenAskedAndAFileIsNoLevel) {
    held_folder folder;
    SetLastError(0);
    EXPECT_FALSE(open(folder, missing_levels::refuse));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(fs::exists(level(0)));
    ASSERT_TRUE(open(folder)) << GetLastError();
    EXPECT_TRUE(fs::is_directory(level(2)));
    folder.release();
    EXPECT_TRUE(open(folder, missing_levels::refuse)) << GetLastError();
    folder.release();

    fs::remove(level(2));
    std::ofstream(level(2)) << "a file";
    SetLastError(0);
    EXPECT_FALSE(open(folder));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    for (const std::vector<std::wstring>& bad :
         std::vector<std::vector<std::wstring>>{{}, {L"Company", L".."}, {L"Company\\Product"}, {L""}}) {
        SetLastError(0);
        EXPECT_FALSE(
            open_folder_chain(root_.wstring(), bad, missing_levels::make, descriptor_.get(), folder));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME)) << bad.size();
    }
}

// While held, the last level cannot be renamed or deleted (and so not replaced); once let go it can.
TEST_F(FolderChainTest, TheHeldFolderCannotBeRenamedUntilLetGo) {
    held_folder folder;
    ASSERT_TRUE(open(folder)) << GetLastError();
    const fs::path moved = level(1) / L"moved";
    EXPECT_FALSE(MoveFileW(level(2).c_str(), moved.c_str()));
    EXPECT_FALSE(RemoveDirectoryW(level(2).c_str()));
    EXPECT_TRUE(fs::is_directory(level(2)));
    folder.release();
    EXPECT_TRUE(MoveFileW(level(2).c_str(), moved.c_str())) << GetLastError();
}

// Below the common application data folder every level is the product's; elsewhere only those below the
// nearest folder that exists.
TEST_F(FolderChainTest, AProductFolderBelowTheCommonDataFolderIsCheckedFromItsFirstLevel) {
    ASSERT_NO_FATAL_FAILURE(link(level(0), target_));
    held_folder folder;
    SetLastError(0);
    EXPECT_FALSE(open_product_folder(level(2).wstring(), missing_levels::make, folder, root_.wstring()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    EXPECT_TRUE(fs::is_empty(target_));

    // Elsewhere: the missing levels are made, and an existing last level is checked as well.
    const fs::path other = scratch_.path() / L"other" / L"a" / L"log";
    EXPECT_TRUE(open_product_folder(other.wstring(), missing_levels::make, folder, root_.wstring()))
        << GetLastError();
    EXPECT_TRUE(fs::is_directory(other));
    folder.release();
    const fs::path linked = scratch_.path() / L"other" / L"linked";
    ASSERT_NO_FATAL_FAILURE(link(linked, target_));
    SetLastError(0);
    EXPECT_FALSE(open_product_folder(linked.wstring(), missing_levels::make, folder, root_.wstring()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    EXPECT_TRUE(fs::is_empty(target_));
    for (const wchar_t* relative : {L"log", L"", L"\\\\server"}) {
        SetLastError(0);
        EXPECT_FALSE(open_product_folder(relative, missing_levels::make, folder, root_.wstring()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME)) << relative;
    }
}

// Files of the held folder: a name that is a link, or a file with another name, is refused, and deleting
// or replacing such a name leaves what it points at as it was.
TEST_F(FolderChainTest, FilesOfTheHeldFolderAreNeverReachedThroughALink) {
    held_folder folder;
    ASSERT_TRUE(open(folder)) << GetLastError();
    const fs::path victim = target_ / L"victim.txt";
    std::ofstream(victim) << "victim";
    ASSERT_NO_FATAL_FAILURE(link(level(2) / L"linked.mdmp", victim));
    ASSERT_TRUE(CreateHardLinkW((level(2) / L"hard.log").c_str(), victim.c_str(), nullptr)) << GetLastError();
    for (const wchar_t* name : {L"linked.mdmp", L"hard.log"}) {
        SetLastError(0);
        EXPECT_FALSE(folder.open_file(name, FILE_READ_DATA, FILE_SHARE_READ, FILE_OPEN)) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE)) << name;
        EXPECT_FALSE(folder.remove(name)) << name;
        EXPECT_EQ(fs::file_size(victim), 6u) << name;
    }
    // A file renamed over the link's name replaces the name.
    {
        const unique_file_handle file =
            folder.open_file(L"new.log", DELETE | FILE_WRITE_DATA, FILE_SHARE_READ, FILE_CREATE);
        ASSERT_TRUE(file) << GetLastError();
        EXPECT_TRUE(folder.rename(file.get(), L"linked.mdmp", true)) << GetLastError();
    }
    EXPECT_EQ(fs::file_size(victim), 6u);
    links_.clear();  // the link is gone
    // Plain files are found, and deleted, by their names.
    std::vector<std::wstring> names;
    alignas(8) unsigned char listing[4096];
    folder.for_each_entry(listing, sizeof listing,
                          [&](const wchar_t* name, const FILE_ID_BOTH_DIR_INFO&) { names.push_back(name); });
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(folder.remove(L"linked.mdmp")) << GetLastError();
    EXPECT_FALSE(fs::exists(level(2) / L"linked.mdmp"));
}

}  // namespace
}  // namespace ksn::sysutil
