// The crash guard that run installs, in a prefix of each brand (WSC_INSTALLED_BRAND: 1 Orvik, 2 Zel,
// 3 Pyx): a fatal raised in a run leaves a dump in the log folder, an error none, and an unhandled crash
// inside run is dumped and reported to the brand's self-protection driver (the second brand's for Zel,
// the first brand's for Orvik and Pyx).
#include "support/log_file.h"
#include "support/minidump.h"
#include "support/process.h"
#include "support/security_read_back.h"
#include "support/sp_driver.h"
#include "support/unix_link.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct installation {
    DWORD fatal_exit_code;  // of a relay given an argument without a mode
    std::wstring program_folder;
    std::wstring log_folder;
    std::wstring user_folders;       // the company and product folders below a user's local application data
    const wchar_t* notified_driver;  // the driver told about fatal dumps
    const wchar_t* other_driver;     // installed but never told, or null
};

installation installed() {
    switch (WSC_INSTALLED_BRAND) {
        case 1:
            return {87,
                    L"C:\\Program Files\\Orvik Software\\Orvik",
                    L"C:\\ProgramData\\Orvik Software\\Orvik\\log",
                    L"ORVIK Software\\Orvik",
                    L"ksnsp",
                    nullptr};
        case 2:
            return {87,
                    L"C:\\Program Files\\ZEL\\Antivirus",
                    L"C:\\ProgramData\\ZEL\\Antivirus\\log",
                    L"ZEL\\Antivirus",
                    L"zelsp",
                    nullptr};
        default:
            // Every Pyx run ends in the fatal (-1) of its unknown instance GUID.
            return {0xFFFFFFFF,
                    L"C:\\Program Files\\Morlen\\Pyx Tunnel",
                    L"C:\\ProgramData\\Morlen\\Pyx Tunnel\\log",
                    L"Morlen\\Pyx Tunnel",
                    L"ksnsp",
                    L"zelsp"};
    }
}

// Whether a process still has `file` open for writing: the dump writers share reading only, so an open
// that does not share writing fails while they hold it.
bool being_written(const std::filesystem::path& file) {
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
}

// The dumps of one process in the log folder. Other tests of the prefix may leave theirs there too, and
// may be writing one right now: such a file is read once its writer lets it go (up to 30 s). A file nobody
// writes that is no minidump fails the test: it may be this process's own dump, written broken.
std::vector<wsc_test::minidump> dumps_of(DWORD process_id,
                                         const std::filesystem::path& folder = installed().log_folder) {
    std::vector<wsc_test::minidump> found;
    for (const auto& file : wsc_test::dump_files(folder)) {
        for (int i = 0; i < 300 && being_written(file); ++i)
            Sleep(100);
        std::string problem;
        const auto dump = wsc_test::read_minidump(file, &problem);
        if (!dump && std::filesystem::exists(file))
            ADD_FAILURE() << file << ": " << problem;
        if (dump && dump->process_id == process_id)
            found.push_back(*dump);
    }
    return found;
}

class CrashRunTest : public testing::Test {
protected:
    // Process ids come again in later Wine sessions: the dumps of earlier runs go first. The shared
    // prefix's other tests may be writing a dump of their own right now: that one stays.
    CrashRunTest() {
        for (const auto& file : wsc_test::dump_files(installed().log_folder)) {
            std::error_code in_use;
            std::filesystem::remove(file, in_use);
        }
    }

    wsc_test::process_result relay(const std::wstring& arguments) const {
        return wsc_test::run_process(installed().program_folder + L"\\wsc_relay.exe",
                                     L"wsc_relay.exe " + arguments);
    }

    wsc_test::sp_driver notified_{installed().notified_driver};
};

TEST_F(CrashRunTest, AFatalInARunLeavesOneDump) {
    const auto result = relay(L"stray-argument");
    EXPECT_EQ(result.exit_code, installed().fatal_exit_code) << result.output;
    const auto dumps = dumps_of(result.process_id);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].exception_status, 0xE06D7363u);
    EXPECT_EQ(dumps[0].comment, L"Dumped by CrashHandlerCause: VectoredExceptionHandler");
    // Caught and returned as the exit code: no unhandled crash, so the driver hears nothing.
    EXPECT_EQ(notified_.read(L"DumpNotifications").value_or(0), 0u);
}

// A Pyx run raises its fatal before any error.
#if WSC_INSTALLED_BRAND != 3
TEST_F(CrashRunTest, AnErrorInARunLeavesNoDump) {
    // The service mode from an untrusted parent (this test): error 5.
    const auto result = relay(L"/svc /update /av_as /state:on /signatures:up_to_date");
    EXPECT_EQ(result.exit_code, 5u) << result.output;
    EXPECT_TRUE(dumps_of(result.process_id).empty());
}
#endif

// A run of a user without administrator rights (a request Security Center starts in the user's session,
// before any elevated relaunch) could make no file in the protected log folder: its entries and its dump
// go to the same folders below the user's own local application data folder, none to the protected one.
TEST_F(CrashRunTest, ARunWithoutAdministratorRightsKeepsItsEntriesAndDumpInTheUsersFolder) {
    wchar_t local[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local), S_OK);
    const std::filesystem::path folder = std::filesystem::path(local) / installed().user_folders / L"log";
    std::filesystem::remove_all(folder);
    const auto result = wsc_test::run_process_as_user(installed().program_folder + L"\\wsc_relay.exe",
                                                      L"wsc_relay.exe stray-argument");
    EXPECT_EQ(result.exit_code, installed().fatal_exit_code) << result.output;
    EXPECT_TRUE(dumps_of(result.process_id).empty());
    const auto dumps = dumps_of(result.process_id, folder);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].exception_status, 0xE06D7363u);
    // Pyx runs end before the log file is set.
    if (WSC_INSTALLED_BRAND != 3) {
        EXPECT_TRUE(wsc_test::log_contains(wsc_test::log_entries(folder / L"wsc.log"),
                                           "wsc started: 'wsc_relay.exe stray-argument'"));
    }
}

// The shared prefix's relays run in parallel with this case: checked for Zel and Pyx only.
#if WSC_INSTALLED_BRAND != 1

// The log folder is the dump folder, and the crash guard accepts only one that exists when it is
// installed: a run makes a missing one first, so a first run (or one after the folder was deleted) is
// guarded and dumps its fatal.
TEST_F(CrashRunTest, ARunMakesAMissingLogFolderBeforeTheCrashGuardIsInstalled) {
    const std::filesystem::path folder = installed().log_folder;
    std::filesystem::remove_all(folder);
    const auto plain = relay(L"");
    if (WSC_INSTALLED_BRAND == 2) {
        EXPECT_EQ(plain.exit_code, 0u) << plain.output;
        const auto entries = wsc_test::log_entries(folder / L"wsc.log");
        EXPECT_TRUE(wsc_test::log_contains(
            entries, "L1 crashguard: CrashGuard initialized successfully, external dumping enabled"));
        EXPECT_FALSE(wsc_test::log_contains(entries, "Dump path"));
    }
    // Pyx runs end before the log file is set (their entries are not written): the dump shows the guard.
    std::filesystem::remove_all(folder);
    const auto fatal = relay(L"stray-argument");
    EXPECT_EQ(fatal.exit_code, installed().fatal_exit_code) << fatal.output;
    EXPECT_EQ(dumps_of(fatal.process_id).size(), 1u);
}

// Each folder from the company folder down to the log folder in turn replaced by a link to another folder
// (a user's junction on Windows, a Unix symbolic link here): the run makes nothing where the link points,
// no folder, no log, no dump, and ends as it would have.
TEST_F(CrashRunTest, AFolderOfTheChainThatIsALinkGetsNothingAndTheRunEndsAsUsual) {
    const std::filesystem::path log_folder = installed().log_folder;
    for (const std::filesystem::path& folder :
         {log_folder, log_folder.parent_path(), log_folder.parent_path().parent_path()}) {
        SCOPED_TRACE(folder.string());
        const wsc_test::temp_folder elsewhere(L"linked_level");
        const std::filesystem::path kept = folder.wstring() + L".kept";
        std::filesystem::rename(folder, kept);
        std::string problem;
        const bool linked =
            wsc_test::make_unix_symlink(folder.wstring(), elsewhere.path().wstring(), &problem);
        const struct restore {
            std::filesystem::path folder;
            std::filesystem::path kept;
            ~restore() {
                wsc_test::remove_unix_symlink(folder.wstring());
                std::filesystem::rename(kept, folder);
            }
        } restored{folder, kept};
        ASSERT_TRUE(linked) << problem;
        const auto result = relay(L"/svc /update /av_as /state:on /signatures:up_to_date");
        EXPECT_EQ(result.exit_code, WSC_INSTALLED_BRAND == 3 ? installed().fatal_exit_code : 5u)
            << result.output;
        // A fatal is dumped by design, but not through the link.
        const auto fatal = relay(L"stray-argument");
        EXPECT_EQ(fatal.exit_code, installed().fatal_exit_code) << fatal.output;
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    }
}

// The company folder made first by someone else with access of their choosing (any user may make folders
// in ProgramData): a run, with administrator rights, takes it over before it logs or dumps there, and it
// reads back as the product's own (Wine maps a descriptor to mode bits and reads one back from them).
TEST_F(CrashRunTest, ACompanyFolderWithAForeignDescriptorIsTakenOverByTheRun) {
    const std::filesystem::path company =
        std::filesystem::path(installed().log_folder).parent_path().parent_path();
    PSECURITY_DESCRIPTOR everyone = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                     &everyone, nullptr));
    const BOOL opened_up = SetFileSecurityW(company.c_str(), DACL_SECURITY_INFORMATION, everyone);
    LocalFree(everyone);
    ASSERT_TRUE(opened_up) << GetLastError();
    ASSERT_NE(wsc_test::others_file_access(company), std::vector<std::wstring>{})
        << wsc_test::dacl_read_back(company);
    const auto fatal = relay(L"stray-argument");
    EXPECT_EQ(fatal.exit_code, installed().fatal_exit_code) << fatal.output;
    EXPECT_EQ(wsc_test::others_file_access(company), std::vector<std::wstring>{})
        << wsc_test::dacl_read_back(company);
    EXPECT_EQ(dumps_of(fatal.process_id).size(), 1u);
}

TEST_F(CrashRunTest, ADbghelpWithoutMiniDumpWriteDumpInTheProgramFolderEndsTheRunWith127) {
    // The program folder's dbghelp.dll is taken before the system's; this one is another library.
    const std::wstring fake = installed().program_folder + L"\\dbghelp.dll";
    ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + L"dll_loader.dll").c_str(), fake.c_str(), FALSE))
        << GetLastError();
    // Wine would map its built-in dbghelp under any file of that name; Windows loads the file. Told so
    // for the relay alone, for this case.
    const wchar_t* const overrides = L"Software\\Wine\\AppDefaults\\wsc_relay.exe\\DllOverrides";
    const wchar_t native[] = L"native,builtin";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, overrides, L"dbghelp", REG_SZ, native, sizeof native),
              ERROR_SUCCESS);
    const auto result = relay(L"stray-argument");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\wsc_relay.exe");
    DeleteFileW(fake.c_str());
    EXPECT_EQ(result.exit_code, 127u) << result.output;
    EXPECT_TRUE(dumps_of(result.process_id).empty());
    // Without it the system folder's is used again.
    EXPECT_EQ(relay(L"stray-argument").exit_code, installed().fatal_exit_code);
}
#endif

// Runs a host of the library copied into the program folder, so that it resolves the installed brand, and
// checks that its unhandled crash left one dump and reached the brand's driver only.
class CrashRunHostTest : public CrashRunTest {
protected:
    void crash(const wchar_t* host, const std::wstring& command_line,
               const std::map<std::wstring, std::wstring>& environment) {
        std::optional<wsc_test::sp_driver> other;
        if (installed().other_driver)
            other.emplace(installed().other_driver);
        const std::wstring copy = installed().program_folder + L"\\crash_test_" + host;
        ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + host).c_str(), copy.c_str(), FALSE))
            << GetLastError();
        const auto result = wsc_test::run_process(copy, command_line, environment);
        DeleteFileW(copy.c_str());
        EXPECT_EQ(result.exit_code, 0xC0000005u) << result.output;
        const auto dumps = dumps_of(result.process_id);
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(dumps[0].exception_status, 0xC0000005u);
        EXPECT_EQ(dumps[0].comment, L"Dumped by CrashHandler");
        EXPECT_EQ(notified_.wait_for(L"DumpNotifications", 1), 1u);
        if (other) {
            EXPECT_EQ(other->read(L"DumpNotifications").value_or(0), 0u);
        }
    }
};

TEST_F(CrashRunHostTest, ACrashUnderTheRunsGuardIsToldToTheBrandsDriver) {
    const wsc_test::temp_folder scratch(L"crash_run");
    const std::wstring unused = (scratch.path() / L"unused").wstring();
    const std::wstring log = (scratch.path() / L"crash.log").wstring();
    crash(L"crash_host.exe", L"crash_host.exe \"" + unused + L"\" \"" + log + L"\" run-guard", {});
}

TEST_F(CrashRunHostTest, AnUncaughtFatalUnderTheRunsGuardIsDumpedOnceAndNotTold) {
    std::optional<wsc_test::sp_driver> other;
    if (installed().other_driver)
        other.emplace(installed().other_driver);
    const wsc_test::temp_folder scratch(L"crash_run");
    const std::wstring unused = (scratch.path() / L"unused").wstring();
    const std::wstring log = (scratch.path() / L"crash.log").wstring();
    const std::wstring copy = installed().program_folder + L"\\crash_test_crash_host.exe";
    ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + L"crash_host.exe").c_str(), copy.c_str(), FALSE))
        << GetLastError();
    const auto result = wsc_test::run_process(
        copy, L"crash_host.exe \"" + unused + L"\" \"" + log + L"\" run-guard-fatal", {});
    DeleteFileW(copy.c_str());
    EXPECT_EQ(result.exit_code, 0xE06D7363u) << result.output;
    // Dumped when thrown (counted); the filter refuses it as already dumped, so no dump of the unhandled
    // crash is written and the driver is told nothing. The process has ended, and its subscriber would
    // have told the driver before (the request is answered when the driver has counted it): read once.
    const auto dumps = dumps_of(result.process_id);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].exception_status, 0xE06D7363u);
    EXPECT_EQ(dumps[0].comment, L"Dumped by CrashHandlerCause: VectoredExceptionHandler");
    EXPECT_EQ(notified_.read(L"DumpNotifications").value_or(0), 0u);
    if (other) {
        EXPECT_EQ(other->read(L"DumpNotifications").value_or(0), 0u);
    }
}

// The shared prefix's relays run in parallel with this case: checked for Zel and Pyx only.
#if WSC_INSTALLED_BRAND != 1
// Each fatal run adds a dump; the oldest beyond ten go, and only the guard's own.
TEST_F(CrashRunTest, FifteenFatalRunsLeaveTheNewestTenDumps) {
    const std::filesystem::path other = std::filesystem::path(installed().log_folder) / L"unp_other.mdmp";
    std::ofstream(other) << "not the guard's";
    std::vector<std::filesystem::path> written;
    for (int run = 0; run < 15; ++run) {
        const auto before = wsc_test::dump_files(installed().log_folder);
        const auto result = relay(L"stray-argument");
        ASSERT_EQ(result.exit_code, installed().fatal_exit_code) << result.output;
        for (const auto& file : wsc_test::dump_files(installed().log_folder)) {
            if (std::find(before.begin(), before.end(), file) == before.end())
                written.push_back(file);
        }
    }
    ASSERT_EQ(written.size(), 15u);
    std::vector<std::filesystem::path> left;
    for (const auto& file : wsc_test::dump_files(installed().log_folder)) {
        if (file != other)
            left.push_back(file);
    }
    std::sort(left.begin(), left.end());
    std::vector<std::filesystem::path> newest(written.begin() + 5, written.end());
    std::sort(newest.begin(), newest.end());
    EXPECT_EQ(left, newest);
    EXPECT_TRUE(std::filesystem::exists(other));
    std::filesystem::remove(other);
}
#endif

// A Pyx run raises its fatal before it reads the text.
#if WSC_INSTALLED_BRAND != 3
TEST_F(CrashRunHostTest, AnUnhandledCrashInsideRunIsToldToTheBrandsDriver) {
    // run is handed a pointer to no memory and crashes inside.
    crash(L"run_host.exe", L"run_host.exe", {{L"WSC_RUN_TEXT", L"<bad>"}});
}

// The run's crash guard serves the whole process: its terminate handler is the one of the C++ runtime the
// host shares with the library, so an exception the host itself leaves uncaught after the run is dumped as
// an unhandled crash. The driver is told of fatal dumps only during a run, so it hears nothing of this one.
TEST_F(CrashRunHostTest, AnExceptionTheHostLeavesUncaughtAfterTheRunIsDumped) {
    const std::wstring copy = installed().program_folder + L"\\crash_test_run_host.exe";
    ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + L"run_host.exe").c_str(), copy.c_str(), FALSE))
        << GetLastError();
    const auto result = wsc_test::run_process(copy, L"run_host.exe",
                                              {{L"WSC_RUN_TEXT", L"x /update"}, {L"WSC_RUN_THEN", L"throw"}});
    DeleteFileW(copy.c_str());
    EXPECT_EQ(result.exit_code, 0xE06D7363u) << result.output;
    const auto dumps = dumps_of(result.process_id);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].exception_status, 0xE06D7363u);
    EXPECT_EQ(notified_.read(L"DumpNotifications").value_or(0), 0u);
}
#endif

}  // namespace
