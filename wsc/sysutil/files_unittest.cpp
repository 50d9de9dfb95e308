#include "sysutil/files.h"

#include "framework/exceptions.h"
#include "support/process.h"
#include "ksn/sysutil/scoped_handle.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace ksn::sysutil {
namespace {

using clock_type = std::chrono::steady_clock;

// Asks Windows directly, so that the expected path doesn't come from the code under test. The
// returned length excludes the terminating zero, so the string holds the path alone.
std::wstring module_file_name(HMODULE module) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
    return {buffer, length};
}

// A fresh folder below the temporary folder for one case, removed (with its content) afterwards.
class FilesTest : public testing::Test {
protected:
    // GetTempPathW ends its answer with a backslash, so the name is appended directly. The process
    // id keeps test programs running at the same time apart. Cases in one process share the name,
    // and CreateDirectoryW fails on an existing folder, so each case depends on the previous
    // TearDown having removed it.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"wsc_sysutil_" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override {
        // SHFileOperationW takes a list ended by a double zero.
        std::wstring from = folder_;
        // This is the first of the two zeros; c_str() supplies the second. Without it the shell
        // would read past the path looking for further names.
        from.push_back(L'\0');
        SHFILEOPSTRUCTW operation = {};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();
        // Suppresses prompts and error boxes, which would leave an unattended run waiting for an
        // answer.
        operation.fFlags = FOF_NO_UI;
        SHFileOperationW(&operation);
    }
    // Writes a file in the case's folder and gives its full path. The handle is opened without
    // sharing and lives only until the return, so callers can delete or reopen the file at once. A
    // failed open is reported with EXPECT_TRUE, because the ASSERT macros return without a value
    // and can't be used in a function that returns a string.
    std::wstring make_file(const std::wstring& name, const std::string& content) {
        const std::wstring path = folder_ + L"\\" + name;
        const unique_file_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(file) << GetLastError();
        DWORD written = 0;
        WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        return path;
    }
    std::wstring folder_;
};

// Covers a separator on both sides, on neither and on one side only. A forward slash already
// present counts as the separator, so C:\dir with /file gives C:\dir/file and no backslash is
// added. An empty part adds no separator at either end.
TEST(PathTextTest, JoinPath) {
    struct {
        const wchar_t* a;
        const wchar_t* b;
        const wchar_t* expected;
    } const cases[] = {
        {L"C:\\dir\\", L"\\file", L"C:\\dir\\file"},
        {L"C:\\dir", L"file", L"C:\\dir\\file"},
        {L"C:\\dir", L"\\file", L"C:\\dir\\file"},
        {L"C:\\dir\\", L"file", L"C:\\dir\\file"},
        {L"C:/dir/", L"/file", L"C:/dir/file"},
        {L"C:\\dir", L"/file", L"C:\\dir/file"},
        {L"", L"file", L"file"},
        {L"C:\\dir", L"", L"C:\\dir"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(join_path(c.a, c.b), c.expected)
            << "'" << testing::PrintToString(c.a) << "' + '" << testing::PrintToString(c.b) << "'";
}

// The blanks around the directory go first, then a pair of quotes is taken off, the file is joined
// and the quotes are put back around the whole. Unlike join_path, this function keeps a separator
// found on both sides. A directory that is empty after trimming gives the file alone, still quoted
// if the empty text was quoted.
TEST(PathTextTest, JoinQuotedPath) {
    struct {
        const wchar_t* directory;
        const wchar_t* file;
        const wchar_t* expected;
    } const cases[] = {
        {L" \"C:\\Program Files\\App\"\t", L"setup.exe", L"\"C:\\Program Files\\App\\setup.exe\""},
        {L"C:\\App", L"setup.exe", L"C:\\App\\setup.exe"},
        {L"  C:\\App\\ ", L"setup.exe", L"C:\\App\\setup.exe"},
        {L"C:\\App\\", L"\\setup.exe", L"C:\\App\\\\setup.exe"},  // both separators kept
        {L"C:\\App", L"", L"C:\\App"},
        {L" \t", L"setup.exe", L"setup.exe"},
        {L"\"\"", L"setup.exe", L"\"setup.exe\""},
        {L"\"", L"setup.exe", L"\"\\setup.exe"},  // a lone quote is text, not quoting
    };
    for (const auto& c : cases)
        EXPECT_EQ(join_quoted_path(c.directory, c.file), c.expected) << testing::PrintToString(c.directory);
}

// A path without a separator, the empty one included, comes back whole, so a caller can't take the
// result as proof that a folder was named.
TEST(PathTextTest, DirectoryOf) {
    EXPECT_EQ(directory_of(L"C:/a/b"), L"C:/a");
    EXPECT_EQ(directory_of(L"C:\\a\\b.exe"), L"C:\\a");
    EXPECT_EQ(directory_of(L"C:\\a/b\\c"), L"C:\\a/b") << "the backslash wins";
    EXPECT_EQ(directory_of(L"file.txt"), L"file.txt");
    EXPECT_EQ(directory_of(L""), L"");
}

TEST(ModulePathTest, ProcessImageAndDll) {
    EXPECT_EQ(module_path(nullptr), module_file_name(nullptr));
    EXPECT_EQ(this_module_path(), module_file_name(nullptr)) << "the tests link the library statically";
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32");
    EXPECT_EQ(module_path(kernel32), module_file_name(kernel32));

    // A DLL loaded by its full path shows that the answer follows the handle and isn't just the
    // process image. The handle has to stay open until the check, since an unloaded module has no
    // path to ask for.
    const std::wstring dll_path = wsc_test::bin_folder() + L"sysutil_test_resources.dll";
    const unique_module dll(LoadLibraryW(dll_path.c_str()));
    ASSERT_TRUE(dll) << GetLastError();
    EXPECT_EQ(module_path(dll.get()), dll_path);
}

TEST(ModulePathTest, UnmappedAddressRaises) {
    try {
        // Windows keeps the lowest addresses of a process unmapped, so no module can be loaded at
        // 0x10 and the lookup must fail.
        module_path(reinterpret_cast<HMODULE>(0x10));
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "Unable to retrieve the path of the module!");
        EXPECT_NE(e.code(), 0);
    }
}

TEST_F(FilesTest, SetFileContentCreatesFoldersAndReplacesContent) {
    // Neither a, b nor c exists yet, and the mixed separators check that folders are split at both
    // kinds of slash.
    const std::wstring path = folder_ + L"\\a\\b/c\\file.bin";
    set_file_content(path, "longer content", 14);
    // The second content is shorter on purpose: writing over the old bytes without truncating
    // would leave "abcger content".
    set_file_content(path, "abc", 3);
    const unique_file_handle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file) << GetLastError();
    // Larger than the 14 bytes of the first content, so any remainder of it would be read and
    // seen.
    char buffer[32] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "abc");

    EXPECT_TRUE(create_directory_tree(folder_ + L"\\x\\y\\z"));
    EXPECT_TRUE(create_directory_tree(folder_ + L"\\x\\y\\z")) << "an existing tree is fine";
    // Here path names a file, and no folder can be created beneath a file.
    EXPECT_FALSE(create_directory_tree(path + L"\\under_a_file"));
}

// A bare file name is a file in the current folder, never a folder of that name.
TEST_F(FilesTest, SetFileContentWithABareFileName) {
    wchar_t previous[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    // The current folder belongs to the whole process, so it has to be put back whatever happens
    // in between.
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
    // An exception is turned into a recorded failure here, so that control still reaches the call
    // that restores the current folder.
    try {
        set_file_content(L"bare.bin", "abc", 3);
    } catch (const exceptions::error& e) {
        ADD_FAILURE() << "raised " << e.code() << ": " << e.what();
    }
    // Must come before the first ASSERT below, which could leave the function, and before
    // TearDown, because Windows doesn't remove a folder that is a process's current one.
    SetCurrentDirectoryW(previous);
    const std::wstring path = folder_ + L"\\bare.bin";
    const DWORD attributes = GetFileAttributesW(path.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << GetLastError();
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << "a folder was made of the file name";
    const unique_file_handle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file) << GetLastError();
    char buffer[8] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "abc");
}

TEST_F(FilesTest, SetFileContentRaisesWithPath) {
    // A file stands where the path needs a folder, so the write can't succeed. The message must
    // carry the full path that the caller passed.
    const std::wstring path = make_file(L"blocker", "x") + L"\\file.bin";
    try {
        set_file_content(path, "abc", 3);
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.what(), "set_file_content '" + std::string(path.begin(), path.end()) + "'");
        EXPECT_NE(e.code(), 0);
    }
}

TEST_F(FilesTest, DeleteFileRetrying) {
    const std::wstring read_only = make_file(L"read_only.txt", "x");
    // DeleteFileW refuses a read-only file, so success shows that the attribute is cleared before
    // the deletion.
    ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(delete_file_retrying(read_only));
    EXPECT_EQ(GetFileAttributesW(read_only.c_str()), INVALID_FILE_ATTRIBUTES);

    const auto start = clock_type::now();
    EXPECT_FALSE(delete_file_retrying(folder_ + L"\\missing.txt"));
    EXPECT_FALSE(delete_file_retrying(folder_));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start);
    // Nothing to delete must not be retried: a retry of either would sleep at least 800 ms (four waits of
    // 200 ms), far more than a loaded machine takes for two attribute queries.
    EXPECT_LT(elapsed.count(), 1000) << "nothing to delete must not sleep";
}

TEST_F(FilesTest, DeleteFileRetryingWaitsForAnOpenFile) {
    const std::wstring path = make_file(L"busy.txt", "x");
    // Opened without FILE_SHARE_DELETE, so deletion fails for as long as this handle is open.
    unique_file_handle busy(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(busy) << GetLastError();
    // The handle must be closed from another thread, because delete_file_retrying blocks this one.
    // With tries at about 0, 200 and 400 ms, closing at 300 ms lets the third succeed, well before
    // the five tries run out.
    std::thread closer([&] {
        Sleep(300);
        busy.reset();
    });
    const auto start = clock_type::now();
    const bool deleted = delete_file_retrying(path);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start);
    // Joined before any check: destroying a thread that is still joinable ends the process, and
    // the thread uses busy by reference.
    closer.join();
    EXPECT_TRUE(deleted);
    // Asks for one 200 ms wait only, less 10 ms for timer rounding. The closer may start before
    // the clock is read, so a bound nearer 300 ms could fail by chance.
    EXPECT_GE(elapsed.count(), 190) << "the first tries meet the open file";
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesTest, GetVersion) {
    const file_version version = get_version(wsc_test::bin_folder() + L"sysutil_test_resources.dll");
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.minor, 2);
    EXPECT_EQ(version.build, 3);
    // 40000 doesn't fit a signed 16-bit number: a half read as signed would give -25536. The two
    // double words here are 0x00010002 and 0x00039C40.
    EXPECT_EQ(version.revision, 40000);

    const std::wstring plain = make_file(L"plain.txt", "no version here");
    try {
        get_version(plain);
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(e.what(), "get_version: '" + std::string(plain.begin(), plain.end()) + "'");
        try {
            // Throws the inner error if there is one, so the FAIL below is reached only when the
            // cause was lost.
            std::rethrow_if_nested(e);
            FAIL() << "nothing nested";
        } catch (const exceptions::error& cause) {
            EXPECT_STREQ(cause.what(), "GetFileVersionInfoSizeW");
            EXPECT_NE(cause.code(), 0);
            // The cause keeps the system's own code, while the outer error has the fixed -1.
            EXPECT_NE(cause.code(), -1);
        }
    }
}

TEST(ResourceTest, LoadFileResource) {
    const unique_module dll(LoadLibraryW((wsc_test::bin_folder() + L"sysutil_test_resources.dll").c_str()));
    ASSERT_TRUE(dll) << GetLastError();
    const std::vector<BYTE> content = load_file_resource(dll.get(), L"FILE");
    // The string is built from the vector's full range, so extra bytes after the resource would
    // fail the comparison.
    EXPECT_EQ(std::string(content.begin(), content.end()), "companion payload\n");

    try {
        load_file_resource(dll.get(), L"OTHER");
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "resource 54870 of type OTHER was not found");
        EXPECT_EQ(e.code(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    try {
        // The test program itself has no such resource. Only the message is compared here, not the
        // code.
        load_file_resource(GetModuleHandleW(nullptr), L"FILE");
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "resource 54870 of type FILE was not found");
    }
}

TEST(LoadLibraryBesideModuleTest, OwnFolderFirstThenSystemFolder) {
    std::vector<std::wstring> asked;
    // Records each path asked for, in order, and passes on LoadLibraryW's null for a missing file,
    // which sends the search on to the next folder.
    const auto loader = [&](const std::wstring& path) -> HMODULE {
        asked.push_back(path);
        return LoadLibraryW(path.c_str());
    };
    const unique_module beside(load_library_beside_module("sysutil_test_resources.dll", loader));
    EXPECT_TRUE(beside);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], wsc_test::bin_folder() + L"sysutil_test_resources.dll");

    // Emptied so that the count below covers the second search alone.
    asked.clear();
    // version.dll is a system library that must not lie beside the tests: the first path then
    // fails and the second one names the system folder.
    const unique_module system(load_library_beside_module("version.dll", loader));
    EXPECT_TRUE(system);
    wchar_t system_folder[MAX_PATH];
    GetSystemDirectoryW(system_folder, MAX_PATH);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], std::wstring(system_folder) + L"\\version.dll");
}

}  // namespace
}  // namespace ksn::sysutil
