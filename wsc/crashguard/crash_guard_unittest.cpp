// The crash guard in a test process: installation, the writers and their refusals, the vectored handler
// on real throws, the filter protection. Every case is a process of its own (one module per process).
#include "crashguard/crash_guard_instance.h"
#include "crashguard/crash_guard_module.h"
#include "crashguard/crash_handler.h"
#include "crashguard/dump_path.h"
#include "crashguard/dump_security.h"
#include "crashguard/full_dump_rule.h"
#include "crashguard/seh_frame.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "hosts/foreign_throw.h"
#include "support/heap_hook.h"
#include "support/log_file.h"
#include "support/minidump.h"
#include "support/process.h"
#include "support/security_read_back.h"
#include "support/unix_link.h"
#include "ksn/sysutil/folder_security.h"

#include <sddl.h>
#include <shlwapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

namespace {

using ksn::crashguard::GetCrashGuardModule;
using testing::HasSubstr;

// 1021 is 0x3FD, so it holds protect_filter (0x1), vectored_handler (0x100) and set_error_mode
// (0x200). The tests that expect a dump at the throw need 0x100, and the one that compares the
// bytes of SetUnhandledExceptionFilter needs 0x1.
constexpr std::uint32_t handler_flags = 1021;
// The structured exception code under which the Microsoft C++ runtime raises a throw. A dump of a
// fatal carries it as its exception status.
constexpr DWORD cpp_exception = 0xE06D7363;

class derived_fatal : public ksn::exceptions::fatal {
public:
    // No code is passed, and caught() then reports -1 for it. That value tells this type apart
    // from the numbered fatals below.
    derived_fatal() : fatal("a derived fatal") {}
};

// Member order matters: dumps_ and log_ are built from folder_, so folder_ has to be declared
// first. Nothing here uninstalls the guard or resets its settings, so the cases rely on each
// having a process of its own.
class CrashGuardTest : public testing::Test {
protected:
    CrashGuardTest()
        : folder_(L"crashguard"), dumps_(folder_.path() / L"dumps"), log_(folder_.path() / L"crash.log") {
        // Install answers 3 for a folder that does not exist, so it is made before any test body
        // runs.
        std::filesystem::create_directories(dumps_);
        // The constructor body runs after all member initialisers, guard_ included, so whatever
        // making the module may log comes before this file is set.
        ksn::log::set_file(log_.wstring(), 0, 0, 0);
    }

    std::vector<std::filesystem::path> dumps() const { return wsc_test::dump_files(dumps_); }
    std::vector<std::string> log() const { return wsc_test::log_entries(log_); }
    // Counts entries, not occurrences: an entry that holds the text twice still adds one. The
    // expected texts mostly start with the level, such as "L4 crashguard:", so a change of level
    // fails a test too.
    std::size_t log_count(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& entry : log())
            count += entry.find(text) != std::string::npos;
        return count;
    }
    // A dump that cannot be read is a non-fatal failure here, as ASSERT cannot be used in a
    // function that returns a value. The caller goes on with an empty minidump, so its own
    // comparisons may fail as well.
    wsc_test::minidump read(const std::filesystem::path& file) const {
        std::string problem;
        const auto dump = wsc_test::read_minidump(file, &problem);
        EXPECT_TRUE(dump) << file << ": " << problem;
        return dump.value_or(wsc_test::minidump{});
    }
    // The folder of the test executable, where the build puts Vexdump32.exe.
    static std::wstring dumper_folder() { return wsc_test::bin_folder(); }
    std::wstring dump_folder() const { return dumps_.wstring(); }

    wsc_test::temp_folder folder_;
    std::filesystem::path dumps_;
    std::filesystem::path log_;
    // Shared by the whole process, so Install, the dump directory and the full-dump fraction
    // outlive a single call and stay until something changes them.
    std::shared_ptr<ksn::crashguard::ICrashGuardModule> guard_ = GetCrashGuardModule();
};

// Each a different place of raise, so each has its own context.
[[gnu::noinline]] void raise_fatal_1() {
    // The first argument is the code that caught() returns, which lets a test see that this very
    // exception reached its handler after the guard had looked at it.
    throw ksn::exceptions::fatal(1, "first");
}
[[gnu::noinline]] void raise_fatal_2() {
    throw ksn::exceptions::fatal(2, "second");
}
[[gnu::noinline]] void raise_fatal_3() {
    throw ksn::exceptions::fatal(3, "third");
}
[[gnu::noinline]] void raise_fatal_4() {
    throw ksn::exceptions::fatal(4, "fourth");
}

// Turns the outcome of a raise into a number: the exception's own code for the ksn types, -2 for
// another standard exception, 0 when nothing was thrown. A test comparing with 1 therefore also
// proves that the guard did not swallow the exception.
template <class F>
int caught(F raise) {
    try {
        raise();
    } catch (const ksn::exceptions::detail::base& failure) {
        return failure.code();
    } catch (const std::exception&) {
        return -2;
    }
    return 0;
}

TEST_F(CrashGuardTest, InstallIntoAMissingDirectoryThenAgain) {
    const std::wstring missing = dump_folder() + L"\\missing";
    // The result is 3, yet the guard counts as installed afterwards. A caller must not read every
    // non-zero result as "not installed".
    EXPECT_EQ(guard_->Install(missing, handler_flags, 3), 3u);
    EXPECT_TRUE(guard_->IsInstalled());
    // The folder is a good one this time, but the earlier call already installed the guard, so the
    // answer is 2 and the missing directory stays set.
    EXPECT_EQ(guard_->Install(dump_folder(), handler_flags, 3), 2u);
    EXPECT_EQ(log_count("L4 crashguard: Dump path '" + std::filesystem::path(missing).string() +
                        "' does not exist. Directory should be already created."),
              1u);
    EXPECT_EQ(log_count("L3 crashguard: Attempting to install crashguard twice, ignored."), 1u);
}

TEST_F(CrashGuardTest, WithoutDumperAFatalIsDumpedInProcess) {
    // An empty folder holds no Vexdump32.exe, which makes Install answer 1 instead of 0.
    const wsc_test::temp_folder empty(L"crashguard_nodumper");
    EXPECT_EQ(guard_->Install(dump_folder(), empty.path().wstring(), handler_flags, 3), 1u);
    EXPECT_EQ(
        log_count("L1 crashguard: CrashGuard initialized successfully, only internal dumping available"), 1u);
    // The vectored handler tries the dumper first even though Install did not find it. That
    // attempt fails with 7 and the in-process writer then makes the dump, which is why one dump
    // and a logged error 7 are both expected below.
    EXPECT_EQ(caught(raise_fatal_1), 1);
    ASSERT_EQ(dumps().size(), 1u);
    const auto dump = read(dumps()[0]);
    EXPECT_EQ(dump.exception_status, cpp_exception);
    // A vectored handler runs on the thread that raised, so the dump has to name this thread.
    EXPECT_EQ(dump.exception_thread_id, GetCurrentThreadId());
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandlerCause: VectoredExceptionHandler");
    EXPECT_EQ(log_count("L5 crashguard: Minidump generation failed with error: 7"), 1u);
    EXPECT_THAT(log(), testing::Contains(HasSubstr("Failed to start process dumper at '")));
}

TEST_F(CrashGuardTest, AFatalIsDumpedByTheDumper) {
    EXPECT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_EQ(log_count("L1 crashguard: CrashGuard initialized successfully, external dumping enabled"), 1u);
    EXPECT_EQ(caught(raise_fatal_1), 1);
    ASSERT_EQ(dumps().size(), 1u);
    const auto dump = read(dumps()[0]);
    EXPECT_EQ(dump.exception_status, cpp_exception);
    EXPECT_EQ(dump.exception_thread_id, GetCurrentThreadId());
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandlerCause: VectoredExceptionHandler");
    // The first attempt's content flags; handle data since the process is no service.
    EXPECT_EQ(dump.flags & ~std::uint64_t{2}, 0xC1964u);
    // The form of a generated name, used when the caller gives none. The clean-up of old dumps
    // goes by the same form, so the two have to change together.
    EXPECT_TRUE(std::regex_match(dumps()[0].filename().string(), std::regex("unp[0-9]+\\.mdmp")))
        << dumps()[0].filename();
    EXPECT_EQ(log_count("L2 crashguard: Minidump created successfully. Exception code is: e06d7363"), 1u);
}

TEST_F(CrashGuardTest, TheBudgetAllowsThreeOfFourFatals) {
    // The last argument is the dump budget. The first three fatals use it up; the fourth is not
    // dumped and logs the limit, but still reaches its handler with code 4.
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_EQ(caught(raise_fatal_1), 1);
    EXPECT_EQ(caught(raise_fatal_2), 2);
    EXPECT_EQ(caught(raise_fatal_3), 3);
    EXPECT_EQ(caught(raise_fatal_4), 4);
    EXPECT_EQ(dumps().size(), 3u);
    EXPECT_EQ(log_count("L2 crashguard: CrashHandler dump limit reached."), 1u);
}

TEST_F(CrashGuardTest, OnlyAnExactFatalIsDumped) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_EQ(caught([] { throw ksn::exceptions::error(5, "an error"); }), 5);
    // A handler for the base type catches this one, but the guard compares the thrown type itself
    // and lets derived types pass without a dump.
    EXPECT_EQ(caught([] { throw derived_fatal(); }), -1);
    EXPECT_EQ(caught([] { throw std::runtime_error("standard"); }), -2);
    EXPECT_TRUE(dumps().empty());
    EXPECT_EQ(caught(raise_fatal_1), 1);  // and the guard does dump a fatal here
    EXPECT_EQ(dumps().size(), 1u);
}

TEST_F(CrashGuardTest, AFatalGoesOnToItsHandlerWithoutTheGuard) {
    // Not installed: the announcement is raised and continued all the same.
    EXPECT_EQ(caught(raise_fatal_1), 1);
    EXPECT_TRUE(dumps().empty());
}

// Raised as another runtime raises a C++ exception, continued by a frame of ours.
void raise_foreign(const char* type_name) {
    // Static because the lambda below captures nothing and is handed a null context, so it can
    // reach the throw data only through an object with static storage. emplace rebuilds it for
    // each type name.
    static std::optional<wsc_test::foreign_throw> raised;
    raised.emplace(type_name);
    // RaiseException gets flags 0, which leaves the exception continuable. Vectored handlers see
    // it first; then the filter here accepts the code and execution resumes, so raise_foreign
    // returns normally without a C++ catch.
    ksn::crashguard::call_continuing(
        [](void*) { RaiseException(cpp_exception, 0, 4, raised->parameters); }, nullptr,
        [](const EXCEPTION_RECORD& record) { return record.ExceptionCode == cpp_exception; });
}

TEST_F(CrashGuardTest, ImageRelativeThrowRecordsAreRead) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    raise_foreign("class ksn::exceptions::error");
    // The wanted name is a prefix of this one, so a comparison that stopped at the end of "fatal"
    // would wrongly produce a dump.
    raise_foreign("class ksn::exceptions::fatal_but_longer");
    EXPECT_TRUE(dumps().empty());
    // The control case: with the same raising path, the exact name does give a dump, so the empty
    // folder above is down to the names and not to unread records.
    raise_foreign("class ksn::exceptions::fatal");
    ASSERT_EQ(dumps().size(), 1u);
    EXPECT_EQ(read(dumps()[0]).exception_status, cpp_exception);
}

TEST_F(CrashGuardTest, TheDecoratedNameOfExactlyFatalIsAFatalToo) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    // Three near misses in the decorated form: another type, a name that merely contains "fatal",
    // and the right name with one character too many. The exact name further down is the only one
    // that may leave a dump.
    raise_foreign(".?AVerror@exceptions@ksn@@");
    raise_foreign(".?AVderived_fatal@?A0x1@@");
    raise_foreign(".?AVfatal@exceptions@ksn@@x");
    EXPECT_TRUE(dumps().empty());
    raise_foreign(".?AVfatal@exceptions@ksn@@");
    ASSERT_EQ(dumps().size(), 1u);
    EXPECT_EQ(read(dumps()[0]).comment, L"Dumped by CrashHandlerCause: VectoredExceptionHandler");
}

// Written with an explicit write time, `minutes` after a fixed moment.
void plant_dump(const std::filesystem::path& file, int minutes) {
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // it is opened again below with no sharing.
    std::ofstream(file) << "old dump";
    HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A failed ASSERT leaves only this helper; the calling test goes on with a file whose time was
    // not set.
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    ULARGE_INTEGER time;
    // File times count units of 100 nanoseconds, so 600000000 is one minute. A negative count
    // works too: for -10 the unsigned arithmetic wraps around twice and ends 6000000000 units
    // before the fixed moment.
    time.QuadPart = 133000000000000000ull + static_cast<ULONGLONG>(minutes) * 600000000ull;
    FILETIME written{time.LowPart, time.HighPart};
    EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &written));
    CloseHandle(handle);
}

// The dumps the guard writes itself count too: the folder is listed anew before each dump, so the one
// written after the first listing is seen by the next.
TEST_F(CrashGuardTest, TheGuardsOwnDumpsAreKeptToTen) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    for (int i = 0; i < 9; ++i)
        plant_dump(dumps_ / (L"unp" + std::to_wstring(i) + L".mdmp"), i);
    ASSERT_EQ(guard_->WriteDump(nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(guard_->WriteDump(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(dumps().size(), 10u);
    EXPECT_FALSE(std::filesystem::exists(dumps_ / L"unp0.mdmp"));
}

TEST_F(CrashGuardTest, OnlyTheNewestTenOfTheGuardsOwnDumpsStay) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    // Names whose order differs from their age: the write time decides.
    for (int i = 0; i < 12; ++i)
        plant_dump(dumps_ / (L"unp" + std::to_wstring(1000 - i) + L".mdmp"), i);
    const std::vector<std::wstring> others = {L"other.mdmp", L"unpx.mdmp", L"unp12.mdmp.txt", L"UNP1.txt"};
    for (const auto& name : others)
        plant_dump(dumps_ / name, -10);
    std::filesystem::create_directory(dumps_ / L"unp77.mdmp");
    // A link named like the oldest of the guard's dumps (a Unix symbolic link, which Wine follows even
    // when asked to open the link itself): pruning deletes neither it nor the file it points at.
    const std::filesystem::path victim = folder_.path() / L"victim.txt";
    plant_dump(victim, -20);
    std::string problem;
    ASSERT_TRUE(wsc_test::make_unix_symlink((dumps_ / L"unp5.mdmp").wstring(), victim.wstring(), &problem))
        << problem;

    EXPECT_EQ(caught(raise_fatal_1), 1);
    std::vector<std::wstring> left;
    for (const auto& entry : std::filesystem::directory_iterator(dumps_))
        left.push_back(entry.path().filename().wstring());
    for (const auto& name : others)
        EXPECT_THAT(left, testing::Contains(name));
    EXPECT_THAT(left, testing::Contains(L"unp77.mdmp"));
    for (int i = 0; i < 3; ++i)  // the three oldest went
        EXPECT_THAT(left, testing::Not(testing::Contains(L"unp" + std::to_wstring(1000 - i) + L".mdmp")));
    for (int i = 3; i < 12; ++i)
        EXPECT_THAT(left, testing::Contains(L"unp" + std::to_wstring(1000 - i) + L".mdmp"));
    EXPECT_EQ(left.size(), 10u + others.size() + 2u);  // nine old, the new one, the others, the link
    EXPECT_THAT(left, testing::Contains(L"unp5.mdmp"));
    std::ifstream pointed(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(pointed), {}), "old dump");
    EXPECT_EQ(log_count("Minidump created successfully"), 1u);
    EXPECT_TRUE(wsc_test::remove_unix_symlink((dumps_ / L"unp5.mdmp").wstring()));
}

// The dump folder is checked and held from Install on: it cannot be renamed or removed, and so not be
// replaced by a link, while the guard is installed.
TEST_F(CrashGuardTest, TheDumpFolderIsHeldFromInstallOn) {
    const std::filesystem::path nested = dumps_ / L"a" / L"b";
    std::filesystem::create_directories(nested);
    ASSERT_EQ(guard_->Install(nested.wstring(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_FALSE(MoveFileW(nested.c_str(), (dumps_ / L"a" / L"moved").c_str()));
    EXPECT_FALSE(RemoveDirectoryW(nested.c_str()));
    EXPECT_EQ(caught(raise_fatal_1), 1);
    ASSERT_EQ(wsc_test::dump_files(nested).size(), 1u);
    EXPECT_EQ(read(wsc_test::dump_files(nested)[0]).exception_status, cpp_exception);
}

// A dump folder that is a link when the guard is installed (a user's junction on Windows, a Unix symbolic
// link here): every dump is refused, and nothing is written where the link points.
TEST_F(CrashGuardTest, ADumpFolderThatIsALinkIsRefused) {
    const std::filesystem::path elsewhere = folder_.path() / L"elsewhere";
    const std::filesystem::path link = folder_.path() / L"linked";
    std::filesystem::create_directories(elsewhere);
    std::string problem;
    ASSERT_TRUE(wsc_test::make_unix_symlink(link.wstring(), elsewhere.wstring(), &problem)) << problem;
    EXPECT_EQ(guard_->Install(link.wstring(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_EQ(caught(raise_fatal_1), 1);
    EXPECT_EQ(guard_->WriteDump(nullptr, L"manual.mdmp", nullptr), 12u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, nullptr, nullptr, nullptr), 12u);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_EQ(log_count("L4 crashguard: Dump folder '" + link.string() + "' is a link, dump refused"), 4u);
    EXPECT_TRUE(wsc_test::remove_unix_symlink(link.wstring()));
}

// Both writers' dumps read back with access for SYSTEM, the Administrators and this process's user alone
// (Wine maps the descriptor a file is made with to its mode bits: made with none, a file reads back an
// Everyone entry).
TEST_F(CrashGuardTest, DumpsGiveNobodyElseAccess) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    ASSERT_EQ(guard_->WriteDump(nullptr, L"in_process.mdmp", nullptr), 0u);
    ASSERT_EQ(guard_->WriteDumpExternal(nullptr, L"external.mdmp", nullptr, nullptr), 0u);
    for (const wchar_t* name : {L"in_process.mdmp", L"external.mdmp"}) {
        EXPECT_EQ(wsc_test::others_file_access(dumps_ / name), std::vector<std::wstring>{})
            << wsc_test::dacl_read_back(dumps_ / name);
    }
}

TEST_F(CrashGuardTest, AFileOfTheDumpsNameIsNeverOverwritten) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    std::ofstream(dumps_ / L"taken.mdmp") << "not yours";
    // The in-process writer reports its own 5, while the external call gives 23. That is not one
    // of the module's results but the dumper's exit code, passed on unchanged.
    EXPECT_EQ(guard_->WriteDump(nullptr, L"taken.mdmp", nullptr), 5u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"taken.mdmp", nullptr, nullptr), 23u);
    std::ifstream kept(dumps_ / L"taken.mdmp");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not yours");
}

// Returns only the access list as text, since no other part of the descriptor is asked for.
// Comparing text makes a difference in rights or order show up in the failure message.
std::wstring sddl_of(PSECURITY_DESCRIPTOR descriptor) {
    wchar_t* text = nullptr;
    EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        << GetLastError();
    // A failed conversion leaves the pointer null, and building a string from null is undefined,
    // so the empty string stands in for it. The text was allocated by the system call and is
    // released with LocalFree.
    std::wstring sddl = text ? text : L"";
    LocalFree(text);
    return sddl;
}

TEST(DumpSecurityTest, OnlySystemAdministratorsAndTheOwnUser) {
    EXPECT_EQ(ksn::sysutil::private_file_sddl(L"S-1-5-18"), L"D:P(A;;FA;;;SY)(A;;FA;;;BA)");
    EXPECT_EQ(ksn::sysutil::private_file_sddl(L"S-1-5-21-1-2-3-1001"),
              L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)");
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    char buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    wchar_t* user = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user));
    const std::wstring expected = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + std::wstring(user) + L")";
    LocalFree(user);
    EXPECT_EQ(sddl_of(ksn::crashguard::dump_file_security().get()), expected);
}

struct append_case {
    const wchar_t* path;
    const wchar_t* part;
};

// The crash guard joins dump paths itself, so that a crash need not load shlwapi: the same answers.
TEST(DumpPathTest, JoinsAsPathAppendDoes) {
    // No expected results are written down: PathAppendW supplies them at run time. The cases cover
    // doubled and missing separators, a part with its own drive or share, climbing past the root,
    // and an empty start.
    const append_case cases[] = {
        {L"C:\\dumps", L"unp1.mdmp"},
        {L"C:\\dumps\\", L"unp1.mdmp"},
        {L"C:\\dumps", L"\\unp1.mdmp"},
        {L"C:\\dumps", L"D:\\other\\x.mdmp"},
        {L"C:\\dumps", L"\\\\server\\share\\x.mdmp"},
        {L"C:\\dumps", L"..\\x.mdmp"},
        {L"C:\\dumps\\log", L"..\\..\\x.mdmp"},
        {L"C:\\dumps", L"..\\..\\..\\x.mdmp"},
        {L"C:\\dumps", L"sub\\..\\x.mdmp"},
        {L"C:\\dumps", L".\\x.mdmp"},
        {L"C:\\a\\.\\b", L"x.mdmp"},
        {L"", L"C:\\dumps"},
        {L"", L"C:\\dumps\\"},
        {L"C:\\dumps", L"C:x.mdmp"},
        {L"\\\\server\\share\\dumps", L"..\\x.mdmp"},
        {L"C:\\dumps", L"a\\b\\c.mdmp"},
    };
    for (const auto& c : cases) {
        // Both functions change the buffer in place, and PathAppendW requires room for MAX_PATH
        // characters, so each gets its own copy of the start path.
        wchar_t ours[MAX_PATH] = {};
        wchar_t theirs[MAX_PATH] = {};
        wcscpy(ours, c.path);
        wcscpy(theirs, c.path);
        ASSERT_TRUE(PathAppendW(theirs, c.part));
        EXPECT_TRUE(ksn::crashguard::append_path(ours, c.part));
        EXPECT_STREQ(ours, theirs) << "'" << std::filesystem::path(c.path).string() << "' + '"
                                   << std::filesystem::path(c.part).string() << "'";
    }
}

TEST_F(CrashGuardTest, AnAbsoluteOrRelativeDumpNameIsResolvedAsAPath) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    const std::filesystem::path elsewhere = folder_.path() / L"elsewhere";
    std::filesystem::create_directories(elsewhere);
    EXPECT_EQ(guard_->WriteDump(nullptr, (elsewhere / L"in.mdmp").c_str(), nullptr), 0u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, (elsewhere / L"ex.mdmp").c_str(), nullptr, nullptr), 0u);
    EXPECT_EQ(guard_->WriteDump(nullptr, L"..\\elsewhere\\up.mdmp", nullptr), 0u);
    EXPECT_EQ(read(elsewhere / L"in.mdmp").comment, L"Dumped by CrashHandlerCause: Manual dump");
    EXPECT_EQ(read(elsewhere / L"ex.mdmp").comment, L"Dumped by CrashHandlerCause: Manual dump");
    EXPECT_TRUE(std::filesystem::exists(elsewhere / L"up.mdmp"));
    EXPECT_TRUE(dumps().empty());
}

TEST_F(CrashGuardTest, TheFilterIsProtectedAndRestored) {
    auto* setter = reinterpret_cast<unsigned char*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetUnhandledExceptionFilter"));
    ASSERT_NE(setter, nullptr);
    unsigned char before[8];
    // Taken before Install, because these bytes are the reference for what Uninstall has to put
    // back.
    std::memcpy(before, setter, 8);
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    const unsigned char no_op[8] = {0x31, 0xC0, 0xC2, 0x04, 0x00, 0x90, 0x90, 0x90};
    EXPECT_EQ(std::memcmp(setter, no_op, 8), 0);
    // The real function returns the previous filter. The call goes through the replaced bytes
    // instead, so it returns null and leaves the guard's filter in place.
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), nullptr);
    EXPECT_TRUE(guard_->Uninstall());
    EXPECT_EQ(std::memcmp(setter, before, 8), 0);
    // The second call finds nothing installed and answers false without logging, so the log line
    // expected below appears once, not twice.
    EXPECT_FALSE(guard_->Uninstall());
    EXPECT_EQ(log_count("L1 crashguard: CrashGuard global exception handler uninstalled"), 1u);
    // A second installation is allowed again after Uninstall.
    EXPECT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
}

TEST_F(CrashGuardTest, UninstallBeforeInstallLogsNothing) {
    EXPECT_FALSE(guard_->Uninstall());
    EXPECT_TRUE(log().empty());
}

// One cause text and what becomes of it: reaches_dump is what follows "Dumped by CrashHandler" in
// the dump's comment, either the cause with its lead-in or the notice that replaced it.
struct comment_case {
    const char* name;
    std::wstring cause;
    std::wstring reaches_dump;
};

class CrashGuardCommentTest : public CrashGuardTest, public testing::WithParamInterface<comment_case> {};

TEST_P(CrashGuardCommentTest, TheDumperGetsTheCheckedComment) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"comment.mdmp", GetParam().cause.c_str(), nullptr), 0u);
    const auto dump = read(dumps_ / L"comment.mdmp");
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandler" + GetParam().reaches_dump);
    // Null exception pointers must give a dump without an exception in it, not one with an empty
    // record.
    EXPECT_FALSE(dump.has_exception);
}

const std::wstring manual = L"Cause: Manual dump - ";
// The limit of 2048 characters covers the lead-in as well. That text has 21 characters, so 2027 of
// "x" just fit and 2028 in the next constant are one too many. Both sizes depend on manual, which
// has to be defined before them.
const std::wstring at_limit(2048 - manual.size(), L'x');
const std::wstring over_limit(2049 - manual.size(), L'x');

// The plain case ends in a backslash on purpose: in front of a closing quote on a command line it
// could escape that quote, yet the text must arrive whole. A quote in the cause, or an overlong
// cause, has the whole comment replaced while the dump is still written.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrashGuardCommentTest,
    testing::Values(comment_case{"Plain", L"C:\\a\\b\\", manual + L"C:\\a\\b\\"},
                    comment_case{"Quote", L"say \"hi\"",
                                 L"Comment contained illegal characters and was removed."},
                    comment_case{"AtLimit", at_limit, manual + at_limit},
                    comment_case{"OverLimit", over_limit, L"Comment exceeded maximum size and was removed."}),
    [](const testing::TestParamInfo<comment_case>& info) { return std::string(info.param.name); });

TEST_F(CrashGuardTest, ADumperDirectoryWithOrWithoutBackslash) {
    // This overload names no dumper folder, so the folder is given with each call below, once with
    // its final backslash and once without.
    ASSERT_EQ(guard_->Install(dump_folder(), handler_flags, 3), 0u);
    std::wstring folder = dumper_folder();
    ASSERT_EQ(folder.back(), L'\\');
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"with.mdmp", nullptr, folder.c_str()), 0u);
    folder.pop_back();
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"without.mdmp", nullptr, folder.c_str()), 0u);
    EXPECT_EQ(read(dumps_ / L"with.mdmp").comment, L"Dumped by CrashHandlerCause: Manual dump");
    EXPECT_EQ(read(dumps_ / L"without.mdmp").comment, L"Dumped by CrashHandlerCause: Manual dump");
}

TEST_F(CrashGuardTest, ASubscriberAskingForASecondDumpIsRefused) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    std::vector<std::uint32_t> inner;
    // The lambda holds inner by reference, so inner is declared first and outlives the
    // subscription. It is called while the outer dump still owns the writers, which is why the
    // nested WriteDump gets 8 instead of waiting forever.
    auto subscription = guard_->ConnectDumpWritten(
        [&] { inner.push_back(guard_->WriteDump(nullptr, L"inner.mdmp", nullptr)); });
    int fatal_calls = 0;
    auto fatal_subscription = guard_->ConnectFatalDumpWritten([&] { ++fatal_calls; });
    EXPECT_EQ(guard_->WriteDump(nullptr, L"outer.mdmp", nullptr), 0u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"outer2.mdmp", nullptr, nullptr), 0u);
    // One refusal for each outer dump: subscribers are told by the in-process writer and by the
    // external one alike.
    EXPECT_EQ(inner, (std::vector<std::uint32_t>{8, 8}));
    EXPECT_EQ(fatal_calls, 0);  // no unhandled crash
    EXPECT_EQ(
        log_count("L4 crashguard: Attempted to WriteDump while another operation is already in progress"),
        2u);
    subscription.reset();
    EXPECT_EQ(guard_->WriteDump(nullptr, L"after.mdmp", nullptr), 0u);
    EXPECT_EQ(inner.size(), 2u);  // the subscription ended with its object
    // outer, outer2 and after; inner.mdmp was refused each time and left no file.
    EXPECT_EQ(dumps().size(), 3u);
}

TEST_F(CrashGuardTest, AStructuredExceptionDuringTheDumpIsCaught) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    // A subscriber that faults runs inside the dump of a fatal.
    auto subscription = guard_->ConnectDumpWritten([] {
        // volatile hides the null address from the compiler, which could otherwise drop the write
        // or replace it, and then no access violation would be raised.
        volatile std::uintptr_t zero = 0;
        *reinterpret_cast<volatile char*>(zero) = 0;
    });
    EXPECT_EQ(caught(raise_fatal_1), 1);  // the C++ exception still reaches its handler
    EXPECT_EQ(log_count("L5 crashguard: Failed to write minidump, SEH exception encountered"), 1u);
    // Without this the subscriber would fault again in the dumps below.
    subscription.reset();
    // The writers were given back: a further dump is neither refused nor blocked.
    EXPECT_EQ(guard_->WriteDump(nullptr, L"after.mdmp", nullptr), 0u);
    EXPECT_EQ(caught(raise_fatal_2), 2);
    // Three dumps were attempted after Install, yet one success is logged: the first fatal was cut
    // short by the fault before this message, and the direct WriteDump does not log it. The line
    // comes from the second fatal.
    EXPECT_EQ(log_count("Minidump created successfully"), 1u);
}

TEST_F(CrashGuardTest, AFaultInsideTheInProcessWriterLeavesNoFileBehind) {
    // With no dumper to start, HandleException falls back to the in-process writer, the one this
    // test wants to fault.
    const wsc_test::temp_folder empty(L"crashguard_nodumper");
    ASSERT_EQ(guard_->Install(dump_folder(), empty.path().wstring(), handler_flags, 3), 1u);
    // dbghelp reads the exception record in process: one at an address with no memory faults inside it,
    // with the dump file open.
    CONTEXT context{};
    RtlCaptureContext(&context);
    // The context is a real one, so the bad record pointer is the only thing that can fault.
    // Address 0x10 lies in the lowest pages, which Windows keeps unmapped.
    EXCEPTION_POINTERS broken{reinterpret_cast<EXCEPTION_RECORD*>(0x10), &context};
    EXPECT_EQ(ksn::crashguard::existing_crash_handler()->HandleException(&broken, false, nullptr), 1u);
    EXPECT_EQ(log_count("L5 crashguard: Failed to write minidump, SEH exception encountered"), 1u);
    // Closed and deleted on the way out: nothing half-written stays, and the writers are free.
    EXPECT_TRUE(dumps().empty());
    EXPECT_EQ(guard_->WriteDump(nullptr, L"after.mdmp", nullptr), 0u);
    EXPECT_EQ(dumps().size(), 1u);
}

TEST_F(CrashGuardTest, ADumperThatCannotStart) {
    const wsc_test::temp_folder broken(L"crashguard_broken");
    std::ofstream(broken.path() / L"Vexdump32.exe") << "not a program";
    // Install looks only for the file and does not start it, so a text file of the right name
    // still gives 0. The failure shows at the first dump, as 7.
    ASSERT_EQ(guard_->Install(dump_folder(), broken.path().wstring(), handler_flags, 3), 0u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"a.mdmp", nullptr, nullptr), 7u);
    EXPECT_THAT(log(), testing::Contains(HasSubstr("L4 crashguard: Failed to start process dumper at '" +
                                                   (broken.path() / L"Vexdump32.exe").string() +
                                                   "' due to error: ")));
    // A dumper that cannot start does not affect the in-process writer, which needs no other
    // process.
    EXPECT_EQ(guard_->WriteDump(nullptr, L"b.mdmp", nullptr), 0u);
    EXPECT_EQ(dumps().size(), 1u);
}

// how is the value given to FAKE_DUMPER, which selects what the fake program does; result is what
// WriteDumpExternal then has to return.
struct misbehaving_case {
    const char* name;
    const wchar_t* how;
    std::uint32_t result;
};

// A dumper that hangs is ended after the handler's time limit; one that dies gives its exit code. Either
// way the writers are free again and nothing is left on disk.
class CrashGuardDumperTest : public CrashGuardTest, public testing::WithParamInterface<misbehaving_case> {
protected:
    // The fake is copied under the dumper's name so that Install and the handler take it for the
    // real one. It reads its orders from the environment, which a child process inherits, so the
    // variable is set before any dump.
    CrashGuardDumperTest() : fake_(L"crashguard_fake") {
        CopyFileW((dumper_folder() + L"fake_dumper.exe").c_str(), (fake_.path() / L"Vexdump32.exe").c_str(),
                  FALSE);
        SetEnvironmentVariableW(L"FAKE_DUMPER", GetParam().how);
    }
    ~CrashGuardDumperTest() override { SetEnvironmentVariableW(L"FAKE_DUMPER", nullptr); }
    wsc_test::temp_folder fake_;
};

TEST_P(CrashGuardDumperTest, TheWaitEndsAndTheWritersAreFree) {
    ASSERT_EQ(guard_->Install(dump_folder(), fake_.path().wstring(), handler_flags, 3), 0u);
    // Three seconds keep the hanging case short. The handler is fetched after Install, as in the
    // other tests that set this limit.
    ksn::crashguard::existing_crash_handler()->set_dumper_timeout(3000);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"fake.mdmp", nullptr, nullptr), GetParam().result);
    // A wide bound: it proves that the wait ends, not how precise the limit is, and leaves room
    // for a slow machine.
    EXPECT_LT(GetTickCount64() - start, 20000u);
    EXPECT_TRUE(dumps().empty());
    // A fatal now falls back to the in-process writer after the dumper's failure.
    EXPECT_EQ(caught(raise_fatal_1), 1);
    // The log prints the result as a signed number, so the crash case 0xC0000005 is looked for as
    // -1073741819.
    EXPECT_EQ(log_count("L5 crashguard: Minidump generation failed with error: " +
                        std::to_string(static_cast<int>(GetParam().result))),
              1u);
    ASSERT_EQ(dumps().size(), 1u);
    EXPECT_EQ(read(dumps()[0]).exception_status, cpp_exception);
}

// 11 is the module's own result for a dumper ended after the limit. The other two are exit codes
// passed through: a process that dies of an access violation ends with 0xC0000005 as its exit
// code.
INSTANTIATE_TEST_SUITE_P(Cases, CrashGuardDumperTest,
                         testing::Values(misbehaving_case{"Hangs", L"hang", 11},
                                         misbehaving_case{"Crashes", L"crash", 0xC0000005},
                                         misbehaving_case{"FailsWith24", L"exit:24", 24}),
                         [](const testing::TestParamInfo<misbehaving_case>& info) {
                             return std::string(info.param.name);
                         });

// A failed attempt is no dump: only the one on disk is told, once.
TEST_P(CrashGuardDumperTest, OnlyAWrittenDumpIsTold) {
    ASSERT_EQ(guard_->Install(dump_folder(), fake_.path().wstring(), handler_flags, 3), 0u);
    ksn::crashguard::existing_crash_handler()->set_dumper_timeout(3000);
    int told = 0;
    auto subscription = guard_->ConnectDumpWritten([&] { ++told; });
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"fake.mdmp", nullptr, nullptr), GetParam().result);
    // The external attempt failed and there is no file, so the subscriber must not have been
    // called.
    EXPECT_EQ(told, 0);
    EXPECT_EQ(caught(raise_fatal_1), 1);  // the dumper fails, the in-process writer writes
    EXPECT_EQ(dumps().size(), 1u);
    // The fatal made two attempts, the failed dumper and the in-process writer, but the subscriber
    // hears only of the second.
    EXPECT_EQ(told, 1);
}

DWORD WINAPI returns_at_once(void*) {
    return 0;
}

// Shared between the test and the worker thread, hence atomic. ticks grows about once a
// millisecond while the worker runs and stands still while it is suspended, so two readings tell
// the two states apart.
std::atomic<bool> stop{false};
std::atomic<unsigned> ticks{0};

DWORD WINAPI ticking(void*) {
    while (!stop) {
        ++ticks;
        Sleep(1);
    }
    return 0;
}

TEST_F(CrashGuardTest, ThreadsADumperLeftSuspendedWhenItWasEndedGoOn) {
    const wsc_test::temp_folder fake(L"crashguard_suspender");
    ASSERT_TRUE(CopyFileW((dumper_folder() + L"fake_dumper.exe").c_str(),
                          (fake.path() / L"Vexdump32.exe").c_str(), FALSE));
    SetEnvironmentVariableW(L"FAKE_DUMPER", L"suspend");
    ASSERT_EQ(guard_->Install(dump_folder(), fake.path().wstring(), handler_flags, 3), 0u);
    ksn::crashguard::existing_crash_handler()->set_dumper_timeout(3000);
    HANDLE worker = CreateThread(nullptr, 0, ticking, nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    // Suspended by its maker before the dump: it stays so.
    HANDLE held = CreateThread(nullptr, 0, returns_at_once, nullptr, CREATE_SUSPENDED, nullptr);
    // A suspended thread has a suspend count of 1 from its creation. The guard may undo only what
    // the dumper added and has to leave this count alone.
    ASSERT_NE(held, nullptr);
    // 11 shows that the fake was ended at the time limit, so it had no chance to resume the
    // threads itself.
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"fake.mdmp", nullptr, nullptr), 11u);
    SetEnvironmentVariableW(L"FAKE_DUMPER", nullptr);
    const unsigned after_dump = ticks;
    Sleep(500);
    // Any growth during the half second proves that the worker was running again once the dump
    // call had returned.
    EXPECT_GT(ticks.load(), after_dump) << "the worker stayed suspended";
    stop = true;
    // ResumeThread returns the count before the call: 0 for a running thread, 1 when this call set
    // it free. If the guard had left a count of 2, the loop would run once and then stop, so the
    // worker can end and be waited for.
    while (ResumeThread(worker) > 1) {  // the test goes on either way
    }
    EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
    CloseHandle(worker);
    // SuspendThread also returns the earlier count, so 1 means that just the creation's suspension
    // is left. The call itself raises it to 2, which is why two ResumeThread calls follow.
    EXPECT_EQ(SuspendThread(held), 1u);
    ResumeThread(held);
    ResumeThread(held);
    EXPECT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0);
    CloseHandle(held);
}

TEST_F(CrashGuardTest, ADumperThatClaimsADumpItDidNotWriteIsNotTold) {
    const wsc_test::temp_folder fake(L"crashguard_liar");
    ASSERT_TRUE(CopyFileW((dumper_folder() + L"fake_dumper.exe").c_str(),
                          (fake.path() / L"Vexdump32.exe").c_str(), FALSE));
    // The fake ends with 0 at once and writes nothing. The caller gets that 0, but subscribers are
    // told only when the dump is really there.
    SetEnvironmentVariableW(L"FAKE_DUMPER", L"exit:0");
    ASSERT_EQ(guard_->Install(dump_folder(), fake.path().wstring(), handler_flags, 3), 0u);
    int told = 0;
    auto subscription = guard_->ConnectDumpWritten([&] { ++told; });
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"none.mdmp", nullptr, nullptr), 0u);
    SetEnvironmentVariableW(L"FAKE_DUMPER", nullptr);
    EXPECT_TRUE(dumps().empty());
    EXPECT_EQ(told, 0);
}

TEST_F(CrashGuardTest, NoDumperPathSetGives4AndWriteDumpStillWorks) {
    // Sets a folder without Install, so no dumper path was ever stored. The external writer then
    // refuses with 4 while the in-process one has all it needs.
    guard_->SetDumpDirectory(dump_folder());
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"a.mdmp", nullptr, nullptr), 4u);
    EXPECT_EQ(log_count("L4 crashguard: Process dumper filename was not set"), 1u);
    EXPECT_EQ(guard_->WriteDump(nullptr, L"b.mdmp", nullptr), 0u);
    EXPECT_EQ(dumps().size(), 1u);
}

TEST_F(CrashGuardTest, PathsThatDoNotFitAreRefused) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    const std::wstring long_name(300, L'n');
    EXPECT_EQ(guard_->WriteDump(nullptr, long_name.c_str(), nullptr), 9u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, long_name.c_str(), nullptr, nullptr), 9u);
    // The folder has 253 characters and would fit alone; with a backslash and the 13 of
    // Vexdump32.exe it comes to 267, so the dumper path is refused with 10 although the dump path
    // is fine.
    const std::wstring long_folder = L"C:\\" + std::wstring(250, L'd');
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"a.mdmp", nullptr, long_folder.c_str()), 10u);
    // 261 characters, too long before any file name is added. SetDumpDirectory takes it without a
    // word, and the refusal comes with the next dump.
    guard_->SetDumpDirectory(L"C:\\" + std::wstring(258, L'd'));
    EXPECT_EQ(guard_->WriteDump(nullptr, nullptr, nullptr), 9u);
    // Three for the dump path: the long name through each writer and the long folder once. The
    // dumper path below accounts for the fourth refusal.
    EXPECT_EQ(log_count("L4 crashguard: Dump path does not fit in 260 characters, dump refused"), 3u);
    EXPECT_EQ(log_count("L4 crashguard: Dumper path does not fit in 260 characters, dump refused"), 1u);
    // Refusals leave the writers free.
    guard_->SetDumpDirectory(dump_folder());
    EXPECT_EQ(guard_->WriteDump(nullptr, L"a.mdmp", nullptr), 0u);
}

TEST_F(CrashGuardTest, FullMemoryRule) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    // Every random number is divisible by 1, so full memory is certain; 0 turns it off. Both ends
    // of the rule are therefore testable without knowing the random number.
    guard_->SetFullDumpFraction(1);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"full.mdmp", nullptr, nullptr), 0u);
    // The setter returns the value it replaced, here the 1 set above.
    EXPECT_EQ(guard_->SetFullDumpFraction(0), 1);
    EXPECT_EQ(guard_->WriteDump(nullptr, L"small.mdmp", nullptr), 0u);
    // The two flag values differ only in bit 2, which is MiniDumpWithFullMemory in dbghelp.
    EXPECT_EQ(read(dumps_ / L"full.mdmp").flags, 0xC1966u);
    EXPECT_EQ(read(dumps_ / L"small.mdmp").flags, 0xC1964u);
}

// Against 64-bit arithmetic, which neither overflows nor traps for these values.
TEST(FullDumpRuleTest, OneInNAndNoTrap) {
    // 0 would divide by zero, and INT_MIN % -1 overflows in 32 bits and traps on x86, so both
    // pairs must be answered without that division.
    const std::int32_t fractions[] = {0, 1, -1, 256, INT_MIN};
    const std::int32_t randoms[] = {0, 1, -1, 256, -512, 12345, 0x7FFFFFFF, INT_MIN, 0x40000000};
    for (const std::int32_t fraction : fractions) {
        for (const std::int32_t random : randoms) {
            // The zero test comes first and keeps the division from running. For fraction 256,
            // random -512 leaves 0 and gives a full dump, while 12345 leaves 57 and does not.
            const bool expected =
                fraction != 0 && static_cast<std::int64_t>(random) % static_cast<std::int64_t>(fraction) == 0;
            EXPECT_EQ(ksn::crashguard::full_memory_dump(random, fraction), expected)
                << "random " << random << ", fraction " << fraction;
        }
    }
}

// A crash-handling thread that cannot be started (its stack cannot be reserved): said at Install, and the
// crash guard dumps on the thread of the exception instead.
TEST_F(CrashGuardTest, WithoutTheCrashHandlingThreadTheFaultingThreadDumps) {
    ksn::crashguard::existing_crash_handler()->set_handling_thread_stack(0x7FFF0000);
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_THAT(log(), testing::Contains(testing::ContainsRegex(
                           "^L4 crashguard: Crash handling thread could not be started due to error: \\d+, "
                           "crashes are handled on the crashing thread$")));
    EXPECT_EQ(caught(raise_fatal_1), 1);
    ASSERT_EQ(dumps().size(), 1u);
    const auto dump = read(dumps()[0]);
    EXPECT_EQ(dump.exception_status, cpp_exception);
    EXPECT_EQ(dump.exception_thread_id, GetCurrentThreadId());
    EXPECT_EQ(log_count("L2 crashguard: Minidump created successfully. Exception code is: e06d7363"), 1u);
}

TEST_F(CrashGuardTest, TheWritersAllocateNothingForPathsAndCommandLine) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    auto* handler = ksn::crashguard::existing_crash_handler();
    ASSERT_NE(handler, nullptr);
    wsc_test::allocation_counter counter;
    // With no function patched the counter would stay at 0, and the zero expected below would
    // prove nothing.
    ASSERT_GT(counter.patched(), 0u);
    counter.start();
    // 100 characters are too many for the string's internal buffer, so this has to allocate and
    // shows that the hook counts.
    const std::wstring control(100, L'c');  // the hook sees an allocation of ours
    counter.stop();
    ASSERT_GE(counter.count(), 1u);

    counter.start();
    // Called on the handler directly, so only its own work is measured. Each result is checked
    // after stop(), as the test framework may allocate too.
    const auto external = handler->WriteDumpExternal(nullptr, nullptr, L"Cause: measured", nullptr);
    counter.stop();
    EXPECT_EQ(external, 0u);
    EXPECT_EQ(counter.count(), 0u);

    counter.start();
    const auto in_process = handler->WriteDump(nullptr, nullptr, L"Cause: measured");
    counter.stop();
    EXPECT_EQ(in_process, 0u);
    EXPECT_LE(counter.count(), 1u);  // the comment text, and nothing else
    EXPECT_EQ(dumps().size(), 2u);
}

}  // namespace
