// The product update against the setup stand-ins installed in the prefix (setupkit.exe in the setup
// folder and in its "New" directory, Setupkit.dll with the companion sbr.exe), read back through setupctl.
#include "setupkit/setup_launcher.h"

#include "branding/brand_store.h"
#include "framework/exceptions.h"
#include "ksn/generic/strings/conversion_traits.h"
#include "setupkit/setup_companion.h"
#include "support/process.h"
#include "sysutil/files.h"
#include "ksn/sysutil/scoped_handle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ksn::setupkit {
namespace {

namespace fs = std::filesystem;

const fs::path setup_folder = L"C:\\Program Files\\Orvik Software\\Orvik\\setup";
const fs::path config_file = L"C:\\ProgramData\\Orvik Software\\Orvik\\orvik5.ini";
const fs::path companion_file = setup_folder / "sbr.exe";

std::string setupctl(const std::wstring& arguments) {
    return wsc_test::run_process(L"C:\\windows\\system32\\setupctl.exe", L"setupctl " + arguments).output;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Puts the byte order mark FF FE first and a zero byte after each character, so "En" becomes FF FE
// 45 00 6E 00. This is right for ASCII input only.
std::string utf16le(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii)
        bytes += std::string{c, '\0'};
    return bytes;
}

// One line of `setupctl journal`, split at its first spaces: time, pid, program, copy, then the rest.
struct journal_line {
    DWORD pid;
    // copy names the folder the program ran from, "setup" or "New"; rest keeps the line's
    // remaining text unsplit, because its quoted command line contains spaces.
    std::string program, copy, rest;
};

std::vector<journal_line> journal() {
    std::vector<journal_line> lines;
    std::istringstream text(setupctl(L"journal"));
    for (std::string line; std::getline(text, line);) {
        std::istringstream fields(line);
        std::string time;
        journal_line entry;
        fields >> time >> entry.pid >> entry.program >> entry.copy;
        std::getline(fields >> std::ws, entry.rest);
        lines.push_back(entry);
    }
    return lines;
}

std::vector<journal_line> of_program(const std::vector<journal_line>& lines, const std::string& program) {
    std::vector<journal_line> found;
    for (const journal_line& line : lines) {
        if (line.program == program)
            found.push_back(line);
    }
    return found;
}

// A handle to a process taken while it runs: an ended process stays readable through it, where one whose
// last handle closed is gone and tells nothing of how it ended.
sysutil::unique_handle watch_process(DWORD pid) {
    // The limited query right is enough for GetProcessId and GetExitCodeProcess, and SYNCHRONIZE
    // is what WaitForSingleObject needs. A process that is gone already gives an empty handle,
    // which ended_with reports as not seen running.
    return sysutil::unique_handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
}

// Whether the process ended (waiting up to 10 s for a terminated one) with `exit_code`.
::testing::AssertionResult ended_with(const sysutil::unique_handle& process, DWORD exit_code) {
    if (!process)
        return ::testing::AssertionFailure() << "the process was not seen running";
    // The wait comes before the exit code is read, because GetExitCodeProcess answers STILL_ACTIVE
    // for a process that has not ended, and TerminateProcess can return before the process is
    // gone.
    if (WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0)
        return ::testing::AssertionFailure() << "still running";
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.get(), &code);
    if (code != exit_code)
        return ::testing::AssertionFailure() << "ended with " << code;
    return ::testing::AssertionSuccess();
}

// Watches, on a thread of its own, for the first process named `image` that this process starts, and
// opens it as soon as it appears (for up to 30 s).
class child_watch {
public:
    explicit child_watch(std::wstring image) : image_(std::move(image)), thread_([this] { look(); }) {}
    ~child_watch() {
        // Without the flag a test that fails early would wait here for the rest of the 30 s. The
        // join must come before the members the thread uses are destroyed.
        stop_ = true;
        thread_.join();
    }
    child_watch(const child_watch&) = delete;
    child_watch& operator=(const child_watch&) = delete;

    // Waits until the process was seen or the watch gave up; answers its handle (empty when never seen).
    const sysutil::unique_handle& process() {
        // The watching thread fills process_ without a lock; waiting for done_ first keeps this
        // read from overlapping with it.
        WaitForSingleObject(done_.get(), 60000);  // the watch gives up after 30 s
        return process_;
    }

private:
    void look() {
        // 3000 rounds with a 10 ms sleep give the 30 s; the time the snapshots take comes on top.
        for (int i = 0; i < 3000 && !stop_ && !process_; ++i) {
            const sysutil::unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
            PROCESSENTRY32W entry{};
            entry.dwSize = sizeof entry;
            for (BOOL more = Process32FirstW(snapshot.get(), &entry); more && !process_;
                 more = Process32NextW(snapshot.get(), &entry)) {
                // The parent's id keeps out processes of the same name that another program
                // started. The match ignores case, and the handle is opened at once since the
                // process may be short-lived.
                if (entry.th32ParentProcessID == GetCurrentProcessId() &&
                    _wcsicmp(entry.szExeFile, image_.c_str()) == 0)
                    process_ = watch_process(entry.th32ProcessID);
            }
            if (!process_)
                Sleep(10);
        }
        // Set also when nothing was found, so that process() returns with an empty handle and does
        // not sit out its own 60 s.
        SetEvent(done_.get());
    }

    std::wstring image_;
    sysutil::unique_handle process_;
    // Manual reset: once set it stays set, so a test can call process() several times and only the
    // first call may have to wait.
    sysutil::unique_handle done_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> stop_{false};
    // Must stay the last member: members are initialised in this order, and look() uses the others
    // as soon as the thread starts.
    std::thread thread_;
};

// Builds the expected texts straight from the installed library, in the journal's form: each text
// in double quotes and followed by a blank, so the result ends in one blank that the language test
// cuts off.
std::wstring texts_for(std::uint32_t language) {
    const sysutil::unique_module library(
        LoadLibraryExW((setup_folder / "Setupkit.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    using load_function = void(__cdecl*)(std::int32_t, wchar_t*, std::uint32_t*, std::uint32_t);
    const auto load = reinterpret_cast<load_function>(
        reinterpret_cast<void*>(GetProcAddress(library.get(), "LoadSetupString")));
    if (!load)
        return L"no LoadSetupString";
    std::wstring result;
    for (const std::int32_t id : {10106, 10108}) {
        wchar_t buffer[300] = {};
        std::uint32_t size = 300;
        load(id, buffer, &size, language);
        result += L"\"" + std::wstring(buffer) + L"\" ";
    }
    return result;
}

std::string narrow(const std::wstring& text) {
    return generic::strings::to_narrow(text);
}

class SetupLauncherTest : public testing::Test {
protected:
    void SetUp() override {
        branding::BrandInfo info = branding::MakeBrandInfo(branding::Brand::Orvik);
        info.Product = branding::Product::Antivirus;
        info.Subkey = L"SOFTWARE\\Orvik Software\\Orvik";
        branding::StoreBrandInfo(info,
                                 branding::BrandingPlsNameToString(branding::BrandingPlsName::setupkit));
        setupctl(L"reset");
        setup_ini_ = read_file(setup_folder / "setup.ini");
        config_ = read_file(config_file);
        ASSERT_FALSE(setup_ini_.empty());
        ASSERT_TRUE(GetProcessShutdownParameters(&shutdown_level_, &shutdown_flags_));
    }
    // googletest calls this also after a failed ASSERT in the test body, so one broken test does
    // not leave its files to the next. The files are written back whatever the test did, which
    // also brings back a configuration file it removed.
    void TearDown() override {
        write_file(setup_folder / "setup.ini", setup_ini_);
        write_file(config_file, config_);
        CopyFileW((wsc_test::bin_folder() + L"Setupkit.dll").c_str(), (setup_folder / "Setupkit.dll").c_str(),
                  FALSE);
        if (fs::exists(setup_folder / "New" / "setupkit.exe.away"))
            fs::rename(setup_folder / "New" / "setupkit.exe.away", setup_folder / "New" / "setupkit.exe");
        setupctl(L"reset");
        DWORD level = 0, flags = 0;
        GetProcessShutdownParameters(&level, &flags);
        EXPECT_EQ(level, shutdown_level_) << "shutdown level restored";
        EXPECT_EQ(flags, shutdown_flags_);
    }

    std::string setup_ini_, config_;
    DWORD shutdown_level_ = 0, shutdown_flags_ = 0;
};

TEST_F(SetupLauncherTest, BothSetupRunsWithTheCompanionBeside) {
    // Must exist before the update starts, because the companion is started and ended within
    // run_setup_update and would leave nothing to open afterwards.
    child_watch companion(L"sbr.exe");
    std::uint32_t exit_code = 12345;
    EXPECT_TRUE(run_setup_update(&exit_code));
    EXPECT_EQ(exit_code, 0u);

    const std::vector<journal_line> lines = journal();
    const std::vector<journal_line> companions = of_program(lines, "sbr");
    const std::vector<journal_line> runs = of_program(lines, "setupkit");
    ASSERT_EQ(companions.size(), 1u) << setupctl(L"journal");
    ASSERT_EQ(runs.size(), 2u) << setupctl(L"journal");
    const std::string pid = std::to_string(GetCurrentProcessId());
    // Both runs must list this id in companions=, which shows that one and the same companion was
    // there during the first and the second run.
    const std::string sbr = std::to_string(companions[0].pid);
    EXPECT_EQ(companions[0].copy, "setup");
    EXPECT_EQ(companions[0].rest,
              "launcher=" + pid +
                  " \"Updating the product\" \"Please wait while the update is installed.\" "
                  "\"\\\"C:\\\\Program Files\\\\Orvik Software\\\\Orvik\\\\setup\\\\sbr.exe\\\" " +
                  pid + " \\\"Updating the product\\\" \\\"Please wait while the update is installed.\\\"\"");
    EXPECT_EQ(runs[0].copy, "setup");
    EXPECT_EQ(runs[0].rest,
              "update_setup wait=yes exit=0 companions=" + sbr +
                  " \"\\\"C:\\\\Program Files\\\\Orvik Software\\\\Orvik\\\\setup\\\\setupkit.exe\\\" "
                  "/setupop:update_setup /wait\"");
    EXPECT_EQ(runs[1].copy, "New");
    EXPECT_EQ(runs[1].rest,
              "update_vps_and_program wait=yes exit=0 companions=" + sbr +
                  " \"\\\"C:\\\\Program Files\\\\Orvik Software\\\\Orvik\\\\setup\\\\New\\\\setupkit.exe\\\" "
                  "/setupop:update_vps_and_program /wait\"");

    // Afterwards the companion was terminated (exit code 0, not one of its own) and its file is gone.
    EXPECT_EQ(GetProcessId(companion.process().get()), companions[0].pid);
    EXPECT_TRUE(ended_with(companion.process(), 0));
    EXPECT_THAT(setupctl(L"status"), testing::HasSubstr("companions running: none"));
    EXPECT_FALSE(fs::exists(companion_file));
}

TEST_F(SetupLauncherTest, FirstRunFailingEndsTheUpdate) {
    setupctl(L"script update_setup exit 1603");
    std::uint32_t exit_code = 0;
    EXPECT_TRUE(run_setup_update(&exit_code));
    EXPECT_EQ(exit_code, 1603u);
    const std::vector<journal_line> runs = of_program(journal(), "setupkit");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_THAT(runs[0].rest, testing::StartsWith("update_setup wait=yes exit=1603 "));
    EXPECT_THAT(setupctl(L"status"), testing::HasSubstr("companions running: none"));
}

TEST_F(SetupLauncherTest, SecondRunsCodeIsTheAnswer) {
    // Only the second run gets a scripted code, so 3010 must come from that run; a nonzero code
    // there still goes with an answer of true.
    setupctl(L"script update_vps_and_program exit 3010");
    std::uint32_t exit_code = 0;
    EXPECT_TRUE(run_setup_update(&exit_code));
    EXPECT_EQ(exit_code, 3010u);
    EXPECT_EQ(of_program(journal(), "setupkit").size(), 2u);
}

TEST_F(SetupLauncherTest, SetupProgramsThatCannotBeStarted) {
    // Only the new directory's program is moved away: the first run succeeds and the second cannot
    // start. The answer is then false, and exit_code holds the first run's 0 in place of 12345.
    fs::rename(setup_folder / "New" / "setupkit.exe", setup_folder / "New" / "setupkit.exe.away");
    std::uint32_t exit_code = 12345;
    EXPECT_FALSE(run_setup_update(&exit_code)) << "the new directory's setup program is missing";
    EXPECT_EQ(exit_code, 0u);
    EXPECT_EQ(of_program(journal(), "setupkit").size(), 1u);
    EXPECT_THAT(setupctl(L"status"), testing::HasSubstr("companions running: none"));
}

TEST_F(SetupLauncherTest, LibraryWithoutTextsGetsNoCompanion) {
    ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + L"setupkit-without-texts\\Setupkit.dll").c_str(),
                          (setup_folder / "Setupkit.dll").c_str(), FALSE));
    std::uint32_t exit_code = 12345;
    EXPECT_TRUE(run_setup_update(&exit_code));
    EXPECT_EQ(exit_code, 0u);
    const std::vector<journal_line> lines = journal();
    EXPECT_TRUE(of_program(lines, "sbr").empty());
    const std::vector<journal_line> runs = of_program(lines, "setupkit");
    ASSERT_EQ(runs.size(), 2u);
    for (const journal_line& run : runs)
        EXPECT_THAT(run.rest, testing::HasSubstr(" companions=- "));
    EXPECT_FALSE(fs::exists(companion_file));
}

TEST_F(SetupLauncherTest, CompanionTextsInTheConfiguredLanguage) {
    struct language_case {
        const char* what;
        std::string config;  // empty: no configuration file
        std::uint32_t expected_language;
    };
    // Each row is a file content and the language the companion's texts must then have. The second
    // row also shows that section and key names are matched without regard to case. 66567 is 65536
    // + 1031, or 0x10407: cut to 16 bits it would become 1031 and give the wrong texts.
    const language_case cases[] = {
        {"Engine 1031", utf16le("[Languages]\r\nEngine=1031\r\n"), 1031},
        {"Engine 1036, UTF-8", "[languages]\nengine=1036\n", 1036},
        {"no [Languages] section", utf16le("[Common]\r\nProductName=Orvik\r\n"), GetUserDefaultLangID()},
        {"Engine not a number", utf16le("[Languages]\r\nEngine=german\r\n"), GetUserDefaultLangID()},
        {"no configuration file", "", GetUserDefaultLangID()},
        // All 32 bits reach the library: German with the phone-book sort order has texts of its own.
        {"Engine 66567", utf16le("[Languages]\r\nEngine=66567\r\n"), 0x10407},
        // A file that cannot be decoded chooses no language, and the update goes on.
        {"not UTF-8", "[Languages]\nEngine=1031\n\xC3\x28\n", GetUserDefaultLangID()},
    };
    for (const language_case& c : cases) {
        setupctl(L"journal --clear");
        if (c.config.empty())
            fs::remove(config_file);
        else
            write_file(config_file, c.config);
        std::uint32_t exit_code = 0;
        ASSERT_TRUE(run_setup_update(&exit_code)) << c.what;
        const std::vector<journal_line> companions = of_program(journal(), "sbr");
        ASSERT_EQ(companions.size(), 1u) << c.what;
        const std::string texts = narrow(texts_for(c.expected_language));
        // The line is cut at the blank before the escaped command line, leaving the launcher's id
        // and the two texts; texts loses its trailing blank to match.
        EXPECT_EQ(
            companions[0].rest.substr(0, companions[0].rest.find(" \"\\\"")),
            "launcher=" + std::to_string(GetCurrentProcessId()) + " " + texts.substr(0, texts.size() - 1))
            << c.what;
    }
    // If the library gave the same texts for each language, the loop above would pass whatever
    // language was used.
    EXPECT_NE(texts_for(1031), texts_for(1033)) << "the stand-in's texts tell the languages apart";
    EXPECT_NE(texts_for(0x10407), texts_for(0x0407)) << "and the sort orders";
}

TEST_F(SetupLauncherTest, LockedCompanionFileIsDeletedAtRestart) {
    const sysutil::unique_module library(
        LoadLibraryExW((setup_folder / "Setupkit.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    ASSERT_TRUE(library);
    setup_companion companion;
    start_companion(companion, library.get(), 1033);
    ASSERT_EQ(companion.companion_path, companion_file.wstring());
    ASSERT_EQ(companion.companion_processes.size(), 1u);
    const DWORD pid = companion.companion_processes[0].process_id;
    EXPECT_NE(pid, 0u);
    const sysutil::unique_handle process = watch_process(pid);

    // Not a service account here: the hidden start, with this process asked to end after the companion.
    DWORD level = 0, flags = 0;
    ASSERT_TRUE(GetProcessShutdownParameters(&level, &flags));
    // Windows ends processes with higher levels first. At 0x100 this one comes after those at the
    // default level of 0x280.
    EXPECT_EQ(level, 0x100u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(companion.saved_shutdown_level, shutdown_level_);

    const wchar_t* session_manager = L"System\\CurrentControlSet\\Control\\Session Manager";
    // Old entries are dropped so that a match further down can only come from this stop.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, session_manager, L"PendingFileRenameOperations");
    {
        // Someone holds the file open without sharing its deletion.
        const sysutil::unique_file_handle holder(CreateFileW(
            companion_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder) << GetLastError();
        // The holder is still open here, so the delete inside fails; it closes at the brace,
        // before the checks.
        stop_companion(companion);
    }
    EXPECT_TRUE(ended_with(process, 0));
    EXPECT_TRUE(companion.companion_processes.empty());
    // The path is cleared although the file is still there: from here on its removal is left to
    // the restart.
    EXPECT_TRUE(companion.companion_path.empty());
    EXPECT_TRUE(fs::exists(companion_file));
    std::wstring pending(4096, L'\0');
    // RegGetValueW counts in bytes: 4096 characters go in as 8192, and the size that comes back is
    // halved again before the resize.
    DWORD size = static_cast<DWORD>(pending.size() * sizeof(wchar_t));
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, session_manager, L"PendingFileRenameOperations",
                           RRF_RT_REG_MULTI_SZ, nullptr, pending.data(), &size),
              ERROR_SUCCESS);
    pending.resize(size / sizeof(wchar_t));
    // The value is a list of strings in one buffer and its entries carry a prefix before the path,
    // so the path is searched for anywhere in it.
    EXPECT_NE(pending.find(L"C:\\Program Files\\Orvik Software\\Orvik\\setup\\sbr.exe"), std::wstring::npos)
        << narrow(pending.substr(0, pending.find(L'\0')));
    ASSERT_TRUE(GetProcessShutdownParameters(&level, &flags));
    EXPECT_EQ(level, shutdown_level_);

    // Left in place, the entry would make the next restart delete whatever sbr.exe lies there by
    // then.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, session_manager, L"PendingFileRenameOperations");
    fs::remove(companion_file);
}

// A program file written only in part (the disk ran full) is removed at once.
void write_half_then_fail(const std::wstring& path, const void* bytes, std::size_t count) {
    // Half of the bytes really reach the disk before the error, so there is a file for the start
    // to clean up.
    sysutil::set_file_content(path, bytes, count / 2);
    throw exceptions::error(ERROR_DISK_FULL, "set_file_content");
}

TEST_F(SetupLauncherTest, PartlyWrittenCompanionFileIsDeleted) {
    const sysutil::unique_module library(
        LoadLibraryExW((setup_folder / "Setupkit.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    ASSERT_TRUE(library);
    setup_companion companion;
    // This form takes the function that writes the file. The writer's error must not come out of
    // the call, since the test would fail on it; it just leaves no companion.
    detail::start_companion(companion, library.get(), 1033, write_half_then_fail);
    EXPECT_TRUE(companion.companion_processes.empty()) << "nothing started from a broken file";
    EXPECT_FALSE(fs::exists(companion_file));
    stop_companion(companion);
    EXPECT_FALSE(fs::exists(companion_file));
}

// The list a service-account start leaves: one entry per session, a failed session's with id 0 and its
// error, and (by an enumeration that named a session twice) an id twice.
TEST_F(SetupLauncherTest, StopEndsEveryCompanionAndSkipsFailedStarts) {
    setup_companion companion;
    for (int i = 0; i < 2; ++i) {
        sysutil::started_process started;
        sysutil::process_launcher(L"\"" + wsc_test::bin_folder() + L"sbr.exe\" " +
                                      std::to_wstring(GetCurrentProcessId()) + L" \"a\" \"b\"",
                                  false, started)
            .start();
        companion.companion_processes.push_back(std::move(started));
    }
    sysutil::started_process failed;
    failed.error = std::make_exception_ptr(std::runtime_error("session start failed"));
    companion.companion_processes.push_back(std::move(failed));
    sysutil::started_process again;
    // Only the id is copied; the entry gets no process handle of its own, so the stop meets the
    // same id twice and must still finish.
    again.process_id = companion.companion_processes[0].process_id;
    companion.companion_processes.push_back(std::move(again));
    const sysutil::unique_handle first = watch_process(companion.companion_processes[0].process_id);
    const sysutil::unique_handle second = watch_process(companion.companion_processes[1].process_id);

    stop_companion(companion);
    EXPECT_TRUE(companion.companion_processes.empty());
    EXPECT_TRUE(ended_with(first, 0));
    EXPECT_TRUE(ended_with(second, 0));
}

// A companion that already ended may have had its id given to another process: that one lives on, as
// the companion is ended through the handle the list holds.
TEST_F(SetupLauncherTest, StopEndsCompanionsByTheirHandlesNotTheirIds) {
    const std::wstring command = L"\"" + wsc_test::bin_folder() + L"sbr.exe\" " +
                                 std::to_wstring(GetCurrentProcessId()) + L" \"a\" \"b\"";
    sysutil::started_process ended, unrelated;
    sysutil::process_launcher(command, false, ended).start();
    TerminateProcess(ended.process.get(), 7);
    ASSERT_EQ(WaitForSingleObject(ended.process.get(), 10000), WAIT_OBJECT_0);
    sysutil::process_launcher(command, false, unrelated).start();

    setup_companion companion;
    sysutil::started_process reused;
    // A test cannot make Windows hand out a given id again, so the entry is put together by hand:
    // the handle of the ended process with the id of a running one. Ending by id would hit the
    // unrelated process.
    reused.process = std::move(ended.process);
    reused.process_id = unrelated.process_id;
    companion.companion_processes.push_back(std::move(reused));
    stop_companion(companion);
    EXPECT_TRUE(companion.companion_processes.empty());
    EXPECT_EQ(WaitForSingleObject(unrelated.process.get(), 500), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the process that holds the id now was ended";
    TerminateProcess(unrelated.process.get(), 0);
}

TEST_F(SetupLauncherTest, MalformedSetupIniRaisesAndStopsTheCompanion) {
    const std::string malformed =
        "[Common]\r\nEdition=1\r\n[product.parts.current]\r\nprogram=Program,,1734500000\r\n";
    // Before anything ran: the error leaves at once.
    write_file(setup_folder / "setup.ini", malformed);
    // The state is read before the companion is started, so the journal must hold neither program.
    // The null pointer is allowed, as the exit code is optional.
    EXPECT_THROW(run_setup_update(nullptr), std::invalid_argument);
    EXPECT_TRUE(journal().empty());

    // While the first setup runs (it takes 1.5 s once started), setup.ini turns malformed: the second
    // reading raises, after the companion was ended and its file removed.
    write_file(setup_folder / "setup.ini", setup_ini_);
    // The 1.5 s keep the first setup running long enough for the watch, which looks about every 10
    // ms, to see it and for the file to be rewritten.
    setupctl(L"script update_setup duration 1500");
    child_watch companion(L"sbr.exe");
    child_watch first_setup(L"setupkit.exe");
    std::thread rewrite([&] {
        // Seen running, the first setup is between the two readings: the update waits for it to end.
        if (first_setup.process())
            write_file(setup_folder / "setup.ini", malformed);
    });
    std::uint32_t exit_code = 12345;
    EXPECT_THROW(run_setup_update(&exit_code), std::invalid_argument);
    // Joined before any check that could leave the test, since destroying a thread that is still
    // joinable ends the whole program.
    rewrite.join();
    EXPECT_EQ(exit_code, 12345u) << "nothing stored when the update raises";
    const std::vector<journal_line> lines = journal();
    EXPECT_EQ(of_program(lines, "setupkit").size(), 1u);
    ASSERT_EQ(of_program(lines, "sbr").size(), 1u);
    EXPECT_EQ(GetProcessId(companion.process().get()), of_program(lines, "sbr")[0].pid);
    EXPECT_TRUE(ended_with(companion.process(), 0));
    EXPECT_FALSE(fs::exists(companion_file));
}

}  // namespace
}  // namespace ksn::setupkit
