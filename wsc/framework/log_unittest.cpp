// The log facade writing through log.dll (beside this executable in build/bin) into a temporary file.
#include "framework/log.h"

#include "framework/at_exit.h"
#include "framework/exceptions.h"
#include "framework/framework_errors.h"
#include "support/log_lock.h"
#include "support/unix_link.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Every exception the code of this test program raises is counted (the program is linked with
// --wrap=__cxa_allocate_exception).
namespace {
std::atomic<int> exceptions_raised{0};
}  // namespace

extern "C" void* __real___cxa_allocate_exception(std::size_t size) noexcept;
extern "C" void* __wrap___cxa_allocate_exception(std::size_t size) noexcept {
    ++exceptions_raised;
    return __real___cxa_allocate_exception(size);
}

namespace ksn::log {
namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::filesystem::path(temp) / (L"wsc_log_" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::remove_all(folder_);
        file_ = folder_ / L"log" / L"wsc.log";  // the folder is made by set_file
    }
    void TearDown() override {
        try {
            release_folder();
        } catch (const lifetime::object_already_destroyed&) {
            // The test ended the log module, and the module its hold on the folder.
        }
        std::filesystem::remove_all(folder_);
    }

    // The log module holds its file's folder for as long as that is its file: pointed at a folder kept for
    // that (the same for every test process), it lets the test's go.
    static void release_folder() { set_file(parked_file().wstring(), 0, 0, 0); }
    static std::filesystem::path parked_file() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        return std::filesystem::path(temp) / L"wsc_log_parked" / L"wsc.log";
    }

    std::vector<std::string> lines() const {
        // Binary mode keeps the CR in the data; text mode on Windows would drop it and the check
        // of the line ends could not work.
        std::ifstream in(file_, std::ios::binary);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line not ended by CR LF: " << line;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            result.push_back(line);
        }
        return result;
    }

    std::filesystem::path folder_;
    std::filesystem::path file_;
};

// Everything after the head "date time pPID tTID L<level> <facility>: ".
std::string message_of(const std::string& line, int level, const std::string& facility) {
    // The groups are process id, thread id, level and facility. The facility ends at the first
    // colon, so the message itself may contain colons. Static, so the pattern is compiled once.
    static const std::regex head(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} p(\d+) t(\d+) L(-?\d+) ([^:]*): )");
    std::smatch match;
    // The returned text names the bad line and matches no expected message, so the caller's
    // comparison fails and shows it.
    if (!std::regex_search(line, match, head))
        return "<no head in '" + line + "'>";
    // These checks report a wrong head but do not stop, so the message is still returned and
    // compared as well.
    EXPECT_EQ(std::stoul(match[1]), GetCurrentProcessId()) << line;
    EXPECT_EQ(std::stoi(match[3]), level) << line;
    EXPECT_EQ(match[4].str(), facility) << line;
    return match.suffix();
}

TEST_F(LogTest, EntriesCarryHeadLevelFacilityAndMessage) {
    write(1, "wsc", L"wsc started: '%s' %d", L"wsc_relay.exe /svc", 7);  // before the file: kept
    set_file(file_.wstring(), 4194304, 0, 1);
    write(2, "branding", "wscsvc state %d", 4);
    write(std::wstring(L"wide short form"));
    write(std::string("narrow short form"));
    // The temporary stream ends with this statement and writes its entry then, so the order of
    // entries follows the order of statements.
    stream(3) << "stream form " << 42 << ' ' << 1.5;
    // CR and LF inside a message each become a space, which gives the two spaces expected below
    // and keeps an entry on one line.
    write(2, "wsc", L"non-ASCII %s, line\r\nbreak", L"\u00e9\u4e2d");

    const auto entries = lines();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(message_of(entries[0], 1, "wsc"), "wsc started: 'wsc_relay.exe /svc' 7");
    EXPECT_EQ(message_of(entries[1], 2, "branding"), "wscsvc state 4");
    EXPECT_EQ(message_of(entries[2], 1, "wsc"), "wide short form");
    EXPECT_EQ(message_of(entries[3], 3, "wsc"), "narrow short form");
    EXPECT_EQ(message_of(entries[4], 3, "wsc"), "stream form 42 1.5");
    EXPECT_EQ(message_of(entries[5], 2, "wsc"), "non-ASCII \xc3\xa9\xe4\xb8\xad, line  break");
}

// The log module formats narrow entries with msvcrt, which loses a wide argument holding non-ASCII text.
TEST_F(LogTest, NarrowEntriesTakeNonAsciiWideArgumentsAsUtf8) {
    set_file(file_.wstring(), 4194304, 0, 1);
    // The number after the wide argument shows that the rest of the argument list is still read
    // correctly.
    write(1, "wsc", "wsc started: '%ls' %d", L"stra\u00dfe_\u65e5\u672c", 7);
    write_exception(4, "wsc", exceptions::error(5, "denied"), "%ls", L"\u00e9");
    write(1, "wsc", "ascii '%ls' %d", L"plain", 8);
    const auto entries = lines();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(message_of(entries[0], 1, "wsc"),
              "wsc started: 'stra\xC3\x9F"
              "e_\xE6\x97\xA5\xE6\x9C\xAC' 7");
    EXPECT_EQ(message_of(entries[1], 4, "wsc"), "\xC3\xA9 [ksn::exceptions::error, code 5: denied]");
    EXPECT_EQ(message_of(entries[2], 1, "wsc"), "ascii 'plain' 8");
}

TEST_F(LogTest, ExceptionEntryNamesTypeCodeAndMessageOfEveryNestedException) {
    set_file(file_.wstring(), 4194304, 0, 1);
    // An exception does not have to be thrown to be logged; this one nests nothing, so a single
    // bracket follows the message.
    write_exception(4, "wsc", exceptions::error(5, "call not allowed"), "%s", "run");
    try {
        try {
            throw std::runtime_error("inner failure");
        } catch (...) {
            // raise_nested does not return: it throws from inside this handler, while the
            // runtime_error is still there to be captured, and the outer handler receives the new
            // error.
            exceptions::raise_nested("RunningUnderAdminAccount");
        }
    } catch (const std::exception& failure) {
        write_exception(5, "wsc", failure, "%s", "run");
    }
    const auto entries = lines();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(message_of(entries[0], 4, "wsc"), "run [ksn::exceptions::error, code 5: call not allowed]");
    const std::string nested = message_of(entries[1], 5, "wsc");
    // The outer type is the wrapper the standard library makes to join the error with
    // std::nested_exception. A std::runtime_error has no code of its own and is listed with -1.
    EXPECT_NE(
        nested.find("run [std::_Nested_exception<ksn::exceptions::error>, code -1: RunningUnderAdminAccount]"
                    " [std::runtime_error, code -1: inner failure]"),
        std::string::npos)
        << nested;
}

TEST_F(LogTest, LevelsBelowTheLowestAreLeftOutAndRotationKeepsOneCopy) {
    // A message here has 51 characters, and with head and line end a line takes more than 75
    // bytes. At most three fit into 300, so ten entries force at least three rotations, enough for
    // a second copy to show if more than one were kept.
    set_file(file_.wstring(), 300, 2, 1);
    // Level 1 is under the lowest level of 2, so this entry must be dropped.
    write(1, "wsc", "left out");
    for (int i = 0; i < 10; ++i)
        write(2, "wsc", "entry %d padded to make the file pass its limit soon", i);
    const auto entries = lines();
    ASSERT_FALSE(entries.empty());
    // The limit holds for the file on disk at the end, so rotation has to come before the write
    // that would pass it.
    EXPECT_LE(std::filesystem::file_size(file_), 300u);
    ASSERT_TRUE(std::filesystem::exists(file_.wstring() + L".1"));
    EXPECT_FALSE(std::filesystem::exists(file_.wstring() + L".2"));
    EXPECT_EQ(message_of(entries.back(), 2, "wsc"), "entry 9 padded to make the file pass its limit soon");
    for (const auto& entry : entries)
        EXPECT_EQ(entry.find("left out"), std::string::npos);
}

// Rotation renames the file it wrote by its handle and shifts the older copies; with no copies to keep it
// empties the file.
TEST_F(LogTest, RotationShiftsTheCopiesOrEmptiesTheFile) {
    for (const std::uint32_t kept : {0u, 2u}) {
        release_folder();
        std::filesystem::remove_all(folder_);
        set_file(file_.wstring(), 300, 0, kept);
        for (int i = 0; i < 12; ++i)
            write(2, "wsc", "kept %u entry %d padded to make the file pass its limit soon", kept, i);
        const auto entries = lines();
        ASSERT_FALSE(entries.empty()) << kept;
        EXPECT_EQ(message_of(entries.back(), 2, "wsc"),
                  "kept " + std::to_string(kept) + " entry 11 padded to make the file pass its limit soon");
        EXPECT_LE(std::filesystem::file_size(file_), 300u) << kept;
        EXPECT_EQ(std::filesystem::exists(file_.wstring() + L".1"), kept >= 1) << kept;
        EXPECT_EQ(std::filesystem::exists(file_.wstring() + L".2"), kept >= 2) << kept;
        EXPECT_FALSE(std::filesystem::exists(file_.wstring() + L".3")) << kept;
    }
    // The older copy holds the older entries.
    std::ifstream newer(std::filesystem::path(file_.wstring() + L".1"), std::ios::binary);
    std::ifstream older(std::filesystem::path(file_.wstring() + L".2"), std::ios::binary);
    std::string newer_first;
    std::string older_first;
    std::getline(newer, newer_first);
    std::getline(older, older_first);
    EXPECT_LT(older_first.substr(older_first.find("entry")), newer_first.substr(newer_first.find("entry")));
}

TEST_F(LogTest, EntriesOfTwoThreadsArriveWhole) {
    // A size limit of 0 turns rotation off, so all 800 entries stay in the one file that lines()
    // reads.
    set_file(file_.wstring(), 0, 0, 1);
    constexpr int per_thread = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        // `t` is captured by value because the loop changes it while the thread runs.
        writers.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i)
                write(2, "wsc", "thread %d entry %d %s", t, i, "with some text after the numbers");
        });
    }
    for (auto& writer : writers)
        writer.join();
    // Anchored at both ends, so text of another entry mixed into the message makes the match fail.
    const std::regex whole(R"(^thread (\d) entry (\d+) with some text after the numbers$)");
    // The number expected next from each thread; a missing key starts at 0. The two threads may
    // interleave in any way, but the entries of one thread must keep their order.
    std::map<int, int> next;
    const auto entries = lines();
    EXPECT_EQ(entries.size(), 2u * per_thread);
    for (const auto& entry : entries) {
        const std::string message = message_of(entry, 2, "wsc");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(message, match, whole)) << "broken entry: " << entry;
        const int thread = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), next[thread]++) << entry;
    }
}

// Another account that opened the log to read it can hold the writers' lock (one byte at 2^62 of the
// file, suite/log/log_file_lock.h) as long as it likes: the first entry waits for it the bounded time (not
// less: it waited while the lock was held), the next ones hardly, and none is lost.
TEST_F(LogTest, ALockHeldElsewhereDelaysOnlyTheFirstEntryAndLosesNone) {
    using std::chrono::milliseconds;
    set_file(file_.wstring(), 4194304, 0, 1);
    write(1, "wsc", "before");
    {
        const wsc_test::log_lock_holder holder(file_);
        ASSERT_TRUE(holder.held()) << holder.failure();
        const auto start = std::chrono::steady_clock::now();
        write(2, "wsc", "while held 0");
        const auto first = std::chrono::steady_clock::now() - start;
        for (int i = 1; i < 20; ++i)
            write(2, "wsc", "while held %d", i);
        const auto all = std::chrono::steady_clock::now() - start;
        EXPECT_GE(first, milliseconds(950))
            << "the first entry did not wait for the lock: "
            << std::chrono::duration_cast<milliseconds>(first).count() << " ms";
        EXPECT_LT(all, std::chrono::seconds(3))
            << std::chrono::duration_cast<milliseconds>(all).count() << " ms";
    }
    write(1, "wsc", "after");

    const auto entries = lines();
    ASSERT_EQ(entries.size(), 22u);
    EXPECT_EQ(message_of(entries[0], 1, "wsc"), "before");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(message_of(entries[1 + i], 2, "wsc"), "while held " + std::to_string(i));
    EXPECT_EQ(message_of(entries[21], 1, "wsc"), "after");
}

// Beside a writer that holds the lock for each of its entries and writes them slowly, every entry of
// this process waits for its turn: no entry lands inside one of the other's, and none is lost. (The lock
// belongs to a handle: the other writer's own handle stands for another process.)
TEST_F(LogTest, EntriesBesideAnotherWriterWaitForItsEntries) {
    set_file(file_.wstring(), 4194304, 0, 1);
    write(1, "wsc", "first");
    wsc_test::piecewise_log_writer other(file_);
    // Writing on until the other has written a few of its entries: a fifth of a second at least.
    int count = 0;
    while (count < 1000 && (count < 20 || other.written() < 5))
        write(2, "wsc", "entry %d beside another writer", count++);
    const int written = other.stop();
    EXPECT_EQ(other.failure(), "");
    EXPECT_GE(written, 5);

    const auto found = other.entries_in({file_});
    EXPECT_EQ(found.torn, std::vector<std::string>{});
    EXPECT_EQ(found.whole, written);
    int next = 0;
    for (const auto& line : lines()) {
        if (line.find(" wsc: entry ") != std::string::npos) {
            EXPECT_EQ(message_of(line, 2, "wsc"),
                      "entry " + std::to_string(next++) + " beside another writer");
        }
    }
    EXPECT_EQ(next, count);
}

// A log folder that is a link (a junction or symbolic link on Windows, a Unix symbolic link here) gets
// nothing, whether it was one when the file was set or became one later; writing goes on failing nothing.
TEST_F(LogTest, NothingIsWrittenThroughALinkedFolder) {
    const std::filesystem::path elsewhere = folder_ / L"elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::string problem;
    ASSERT_TRUE(wsc_test::make_unix_symlink(file_.parent_path().wstring(), elsewhere.wstring(), &problem))
        << problem;
    write(1, "wsc", "kept until the file is set");
    set_file(file_.wstring(), 300, 0, 1);
    for (int i = 0; i < 10; ++i)
        write(2, "wsc", "entry %d padded so that the file would pass its limit", i);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

    // A plain folder first: while it is the log's folder it cannot be moved away (and a link put in its
    // place); the entries go on into it.
    ASSERT_TRUE(wsc_test::remove_unix_symlink(file_.parent_path().wstring()));
    set_file(file_.wstring(), 4194304, 0, 1);
    write(1, "wsc", "into the plain folder");
    EXPECT_FALSE(MoveFileW(file_.parent_path().c_str(), (folder_ / L"moved").c_str()));
    write(1, "wsc", "still into the plain folder");
    const auto entries = lines();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(message_of(entries[0], 1, "wsc"), "into the plain folder");
    EXPECT_EQ(message_of(entries[1], 1, "wsc"), "still into the plain folder");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// A log file with a second name elsewhere (a hard link a user made to a file of their choice) is not
// written.
TEST_F(LogTest, AFileWithAnotherNameIsNotWritten) {
    // The test makes the folder itself, because the second name has to be in place before set_file
    // sees the path.
    std::filesystem::create_directories(file_.parent_path());
    const std::filesystem::path victim = folder_ / L"victim.txt";
    { std::ofstream(victim, std::ios::binary) << "victim"; }
    // Both names now stand for one file, so an entry written through the log path would show in
    // the size of the other.
    ASSERT_TRUE(CreateHardLinkW(file_.c_str(), victim.c_str(), nullptr)) << GetLastError();
    set_file(file_.wstring(), 4194304, 0, 1);
    write(1, "wsc", "not into the victim");
    // 6 is the length of the text "victim" put there before, so the file has neither grown nor
    // been emptied.
    EXPECT_EQ(std::filesystem::file_size(victim), 6u);
}

// Once the host has announced the unload (or the library terminates) the log module is ended: the crash
// guard still logs while it is taken down, and those entries are dropped without an exception being
// raised and caught for each (which would bring the unwinder's tables into every run's last moments).
TEST_F(LogTest, AfterTheUnloadEntriesAreDroppedWithoutRaising) {
    set_file(file_.wstring(), 4194304, 0, 1);
    write(1, "wsc", "before the unload");
    // The test's folder is let go first: an ended module keeps what it holds until the process ends.
    release_folder();
    const auto parked_size = [] {
        std::error_code missing;
        const auto size = std::filesystem::file_size(parked_file(), missing);
        return missing ? 0 : size;
    };
    const auto parked_before = parked_size();
    lifetime::run_at_exit_actions(100000);  // what the exported on_orvik_dll_unload does

    const int raised_before = exceptions_raised.load();
    write(1, "crashguard", "while the crash guard is taken down");
    write(1, "wsc", L"%ls", L"a wide entry");
    EXPECT_EQ(exceptions_raised.load() - raised_before, 0);
    EXPECT_EQ(parked_size(), parked_before);  // nothing reached the module's last file either
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(message_of(lines()[0], 1, "wsc"), "before the unload");
}

}  // namespace
}  // namespace ksn::log
