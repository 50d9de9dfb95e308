// The module's trust check of the parent process, against the stand-in driver of the first brand. Its own
// executable: the module's driver access holds the devices open until the process ends.
#include "branding/brand_store.h"
#include "branding/self_protection.h"

#include "spdriver_settings.h"
#include "support/sp_driver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <memory>
#include <string>

namespace {

using wsc_test::sp_driver;
namespace settings = ksn::spdriver;

std::wstring cmd_exe() {
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path, length) + L"\\cmd.exe";
}

// A process that exists, held suspended, until the object ends.
class suspended_process {
public:
    explicit suspended_process(const std::wstring& program) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring command_line = L"\"" + program + L"\"";
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                            nullptr, nullptr, &startup, &info_))
            ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    }
    ~suspended_process() {
        if (info_.hProcess) {
            TerminateProcess(info_.hProcess, 0);
            WaitForSingleObject(info_.hProcess, 5000);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
    }
    suspended_process(const suspended_process&) = delete;
    suspended_process& operator=(const suspended_process&) = delete;
    DWORD id() const { return info_.dwProcessId; }

private:
    PROCESS_INFORMATION info_{};
};

// The id of a running process made before this one, other than this one: the service manager's.
DWORD older_running_process() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"services.exe") == 0)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// The module's trust check is asked about this process's parent. An id whose process has ended, or whose
// process was made after this one (the parent's id reused), is refused before the driver is asked, even
// though the driver would trust it.
TEST(SpParentCheckTest, OnlyARunningOlderProcessIsJudged) {
    ksn::branding::StoreBrandInfo(ksn::branding::MakeBrandInfo(ksn::branding::Brand::Orvik),
                                  "ksn::branding::setupkit");
    sp_driver driver(L"ksnsp");
    driver.set(settings::trusted_folders_value, {L"C:\\nowhere"});
    const DWORD older = older_running_process();
    ASSERT_NE(older, 0u) << "no services.exe";
    auto younger = std::make_unique<suspended_process>(cmd_exe());
    const DWORD younger_id = younger->id();
    DWORD ended_id = 0;
    {
        const suspended_process ended(cmd_exe());
        ended_id = ended.id();
    }
    driver.set(settings::trusted_process_ids_value,
               {std::to_wstring(older), std::to_wstring(younger_id), std::to_wstring(ended_id)});

    EXPECT_EQ(ksn::branding::is_trusted_process(older), 1u) << "a running parent made before this process";
    EXPECT_EQ(ksn::branding::is_trusted_process(younger_id), 0u) << "a process made after this one";
    EXPECT_EQ(ksn::branding::is_trusted_process(ended_id), 0u) << "a process that has ended";
    EXPECT_EQ(driver.read(settings::trust_queries_value).value_or(0), 1u)
        << "only the older process was asked";
}

}  // namespace
