// Starting the setup program: from its path, whatever its command line says, and never left suspended.
#include "setupkit/run_and_wait.h"

#include "support/process.h"
#include "ksn/sysutil/scoped_handle.h"

#include <gtest/gtest.h>

namespace ksn::setupkit {
namespace {

const std::wstring child = wsc_test::bin_folder() + L"test_child.exe";
// A first word that names no program: only the application name can start the child.
const std::wstring misleading = L"\"C:\\no such folder\\setupkit.exe\" exit ";

TEST(RunAndWaitTest, StartsTheProgramAtItsPathAndWaits) {
    std::uint32_t exit_code = 0;
    ASSERT_TRUE(run_and_wait(child, misleading + L"7", &exit_code)) << GetLastError();
    EXPECT_EQ(exit_code, 7u);
    EXPECT_TRUE(run_and_wait(child, misleading + L"0", nullptr));

    EXPECT_FALSE(
        run_and_wait(wsc_test::bin_folder() + L"no_such_program.exe", misleading + L"0", &exit_code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The suspended child of a failed resume, opened before run_and_wait lets go of it.
sysutil::unique_handle suspended_child;

DWORD WINAPI failing_resume(HANDLE thread) {
    suspended_child.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, GetProcessIdOfThread(thread)));
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
}

TEST(RunAndWaitTest, ChildThatCannotBeResumedIsEnded) {
    // No exit code asked for: a child left suspended would otherwise hold this test in the wait.
    EXPECT_FALSE(detail::run_and_wait(child, misleading + L"0", nullptr, failing_resume));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(suspended_child);
    EXPECT_EQ(WaitForSingleObject(suspended_child.get(), 5000), WAIT_OBJECT_0) << "the child was ended";
    TerminateProcess(suspended_child.get(), 1);
    suspended_child.reset();
}

}  // namespace
}  // namespace ksn::setupkit
