/*
 * Runs the real test_child.exe and judges each start by the handles, the ids and above all the
 * child's exit code. child() builds the command line and exit_code_of() waits for the end and
 * reads the code, in which single bits report how the child was started. The token tests use this
 * process's own token in place of another user's. Two further tests cover the ntdll helpers, one
 * of them with a started child as its subject.
 */
#include "sysutil/process_launcher.h"

#include "framework/exceptions.h"
#include "support/process.h"
#include "sysutil/ntdll.h"

#include <gtest/gtest.h>

#include <string>

namespace ksn::sysutil {
namespace {

std::wstring child(const std::wstring& arguments) {
    // The quotes keep a folder with spaces in one word, from which the system takes the program
    // when no application is named. The folder is joined without a separator, so it must end in
    // one.
    return L"\"" + wsc_test::bin_folder() + L"test_child.exe\" " + arguments;
}

DWORD exit_code_of(const started_process& started) {
    // The wait has to come first: GetExitCodeProcess answers 259 for a child that still runs.
    // EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_EQ(WaitForSingleObject(started.process.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(started.process.get(), &code)) << GetLastError();
    return code;
}

TEST(ProcessLauncherTest, HiddenAndShownStarts) {
    started_process hidden;
    EXPECT_EQ(process_launcher(child(L"startup"), false, hidden).start(), 259u);
    ASSERT_TRUE(hidden.process);
    ASSERT_TRUE(hidden.thread);
    EXPECT_NE(hidden.process_id, 0u);
    EXPECT_NE(hidden.thread_id, 0u);
    // Only the two low bits are compared here; the token test below checks the whole code.
    EXPECT_EQ(exit_code_of(hidden) & 3, 3u) << "STARTF_USESHOWWINDOW with SW_HIDE";

    started_process shown;
    EXPECT_EQ(process_launcher(child(L"startup"), true, shown).start(), 259u);
    // start() sets dwFlags only for a hidden child, so bit 0 must be clear.
    EXPECT_EQ(exit_code_of(shown) & 1, 0u) << "the start-up record is left alone";
}

TEST(ProcessLauncherTest, StartReplacesTheTargetsContent) {
    started_process target;
    process_launcher(child(L"exit 7"), false, target).start();
    const DWORD first_id = target.process_id;
    EXPECT_EQ(exit_code_of(target), 7u);
    process_launcher(child(L"exit 8"), false, target).start();
    // The ids must differ: take() closes the first child's handle only after the second child
    // exists, and Windows does not reuse the id of a process whose object is still held.
    EXPECT_NE(target.process_id, first_id);
    EXPECT_EQ(exit_code_of(target), 8u);

    started_process moved = std::move(target);
    // Reading the moved-from record is intended, since the move constructor promises to leave it
    // empty.
    EXPECT_FALSE(target.process);
    EXPECT_EQ(target.process_id, 0u);
    // The system is asked for the id behind the handle, which shows that handle and id moved
    // together.
    EXPECT_EQ(GetProcessId(moved.process.get()), moved.process_id);
}

TEST(ProcessLauncherTest, StartProcessAnswersStillActive) {
    EXPECT_EQ(start_process(child(L"exit 0")), 259u) << "even for a child that ends at once";
    const std::wstring missing = wsc_test::bin_folder() + L"no_such_program.exe";
    try {
        start_process(missing);
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        // The code is the last error CreateProcessW left, carried by the exception.
        EXPECT_EQ(e.code(), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(e.what(),
                  "Unable to create process '" + std::string(missing.begin(), missing.end()) + "'!");
    }
}

// The program is the one named as the application, whatever the command line's first word says, and it
// runs in the folder given.
TEST(ProcessLauncherTest, ApplicationAndFolderAreTheOnesGiven) {
    const std::wstring program = wsc_test::bin_folder() + L"test_child.exe";
    const std::wstring elsewhere = L"C:\\windows";
    // The first word names a program that is not there, so a start can succeed only through the
    // application name. With `in` the child answers 0 when it runs in the folder named and 1 when
    // it does not.
    const std::wstring misleading = L"\"C:\\no such folder\\other.exe\" in " + elsewhere;

    started_process started;
    process_launcher(misleading, false, started, program, elsewhere).start();
    EXPECT_EQ(exit_code_of(started), 0u) << "started in " << std::string(elsewhere.begin(), elsewhere.end());
    process_launcher(misleading, false, started, program).start();
    EXPECT_EQ(exit_code_of(started), 1u) << "the caller's folder when none is given";

    unique_handle token;
    // TOKEN_DUPLICATE is the right DuplicateTokenEx needs on its source.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, token.put()));
    const started_process as_user =
        start_process_with_token(token.get(), misleading, false, program, elsewhere);
    EXPECT_EQ(exit_code_of(as_user), 0u);
    // start_process keeps no handle, so all that can be checked is that the start did not raise.
    EXPECT_EQ(start_process(misleading, program), 259u);

    // Without the application name the command line's first word is the program.
    EXPECT_THROW(process_launcher(misleading, false, started).start(), exceptions::error);
}

TEST(ProcessLauncherTest, StartWithTokenUsesTheUsersEnvironment) {
    // The user's own environment block, not the caller's: a variable set only in this process is absent.
    SetEnvironmentVariableW(L"WSC_TEST_MARKER", L"1");
    unique_handle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, token.put()));
    const started_process hidden = start_process_with_token(token.get(), child(L"startup"), false);
    // Failures are raised, not stored: start_process_with_token leaves `error` empty.
    EXPECT_FALSE(hidden.error);
    EXPECT_EQ(exit_code_of(hidden), 3u) << "hidden, and without the caller's variable";
    const started_process shown = start_process_with_token(token.get(), child(L"startup"), true);
    // 5 is bits 0 and 2; bit 1 is left open for a shown child.
    EXPECT_EQ(exit_code_of(shown) & 5, 0u);
    // A null value deletes the variable, so later tests in this process do not see it.
    SetEnvironmentVariableW(L"WSC_TEST_MARKER", nullptr);

    try {
        // A null token already fails in DuplicateTokenEx, before an environment or a process is
        // made.
        start_process_with_token(nullptr, child(L"exit 0"), true);
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_INVALID_HANDLE);
        EXPECT_STREQ(e.what(), "Unable to duplicate the access token!");
    }
}

TEST(NtdllTest, ParentProcessId) {
    started_process started;
    process_launcher(child(L"exit 0"), false, started).start();
    // The open handle keeps the process object, so the query works whether or not the child has
    // ended.
    EXPECT_EQ(parent_process_id(started.process.get()), GetCurrentProcessId());
    try {
        parent_process_id(nullptr);
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        // The literal is unsigned and code() is signed: 0xC0000008 becomes -1073741816.
        EXPECT_EQ(e.code(), static_cast<std::int32_t>(0xC0000008))
            << "STATUS_INVALID_HANDLE, not a Win32 code";
        EXPECT_STREQ(e.what(), "Unable to retrieve basic process information!");
    }
}

TEST(NtdllTest, RtlGetVersionAnswers) {
    RTL_OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // 284 is five DWORDs (20), 128 wide characters (256), three WORDs (6) and two bytes (2).
    // RtlGetVersion goes by this size to tell the extended structure from the shorter one.
    ASSERT_EQ(sizeof(version), 284u);
    EXPECT_EQ(resolve_rtl_get_version()(&version), 0);
    EXPECT_GE(version.dwMajorVersion, 5u);
}

}  // namespace
}  // namespace ksn::sysutil
