// The log facade writing through log.dll (beside this executable in build/bin) into a temporary file.
#include "framework/log.h"

#include "framework/exceptions.h"
#include "support/unix_link.h"
#include "ksn/sysutil/scoped_handle.h"

#include <gtest/gtest.h>

#include <windows.h>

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
        release_folder();
        std::filesystem::remove_all(folder_);
    }

    // The log module holds its file's folder for as long as that is its file: pointed at a folder kept for
    // that (the same for every test process), it lets the test's go.
    static void release_folder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        set_file((std::filesystem::path(temp) / L"wsc_log_parked" / L"wsc.log").wstring(), 0, 0, 0);
    }

    std::vector<std::string> lines() const {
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
    static const std::regex head(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} p(\d+) t(\d+) L(-?\d+) ([^:]*): )");
    std::smatch match;
    if (!std::regex_search(line, match, head))
        return "<no head in '" + line + "'>";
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
    stream(3) << "stream form " << 42 << ' ' << 1.5;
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
    write_exception(4, "wsc", exceptions::error(5, "call not allowed"), "%s", "run");
    try {
        try {
            throw std::runtime_error("inner failure");
        } catch (...) {
            exceptions::raise_nested("RunningUnderAdminAccount");
        }
    } catch (const std::exception& failure) {
        write_exception(5, "wsc", failure, "%s", "run");
    }
    const auto entries = lines();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(message_of(entries[0], 4, "wsc"), "run [ksn::exceptions::error, code 5: call not allowed]");
    const std::string nested = message_of(entries[1], 5, "wsc");
    EXPECT_NE(
        nested.find("run [std::_Nested_exception<ksn::exceptions::error>, code -1: RunningUnderAdminAccount]"
                    " [std::runtime_error, code -1: inner failure]"),
        std::string::npos)
        << nested;
}

TEST_F(LogTest, LevelsBelowTheLowestAreLeftOutAndRotationKeepsOneCopy) {
    set_file(file_.wstring(), 300, 2, 1);
    write(1, "wsc", "left out");
    for (int i = 0; i < 10; ++i)
        write(2, "wsc", "entry %d padded to make the file pass its limit soon", i);
    const auto entries = lines();
    ASSERT_FALSE(entries.empty());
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
    set_file(file_.wstring(), 0, 0, 1);
    constexpr int per_thread = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i)
                write(2, "wsc", "thread %d entry %d %s", t, i, "with some text after the numbers");
        });
    }
    for (auto& writer : writers)
        writer.join();
    const std::regex whole(R"(^thread (\d) entry (\d+) with some text after the numbers$)");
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
// file, suite/log/log_file_lock.h) as long as it likes: the first entry waits a bounded time, the next
// ones hardly, and none is lost.
TEST_F(LogTest, ALockHeldElsewhereDelaysOnlyTheFirstEntryAndLosesNone) {
    set_file(file_.wstring(), 4194304, 0, 1);
    write(1, "wsc", "before");
    const sysutil::unique_file_handle reader(
        CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader) << GetLastError();
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    ASSERT_TRUE(LockFileEx(reader.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        << GetLastError();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        write(2, "wsc", "while held %d", i);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    UnlockFileEx(reader.get(), 0, 1, 0, &at);
    write(1, "wsc", "after");

    const auto entries = lines();
    ASSERT_EQ(entries.size(), 22u);
    EXPECT_EQ(message_of(entries[0], 1, "wsc"), "before");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(message_of(entries[1 + i], 2, "wsc"), "while held " + std::to_string(i));
    EXPECT_EQ(message_of(entries[21], 1, "wsc"), "after");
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
    std::filesystem::create_directories(file_.parent_path());
    const std::filesystem::path victim = folder_ / L"victim.txt";
    { std::ofstream(victim, std::ios::binary) << "victim"; }
    ASSERT_TRUE(CreateHardLinkW(file_.c_str(), victim.c_str(), nullptr)) << GetLastError();
    set_file(file_.wstring(), 4194304, 0, 1);
    write(1, "wsc", "not into the victim");
    EXPECT_EQ(std::filesystem::file_size(victim), 6u);
}

}  // namespace
}  // namespace ksn::log
