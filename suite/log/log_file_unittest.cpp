// log.dll's file in a scratch folder: what its files read back, rotation beside links named like its
// copies, and a reader that keeps writers out.
#include "log_file.h"

#include "support/log_file.h"
#include "support/security_read_back.h"
#include "support/unix_link.h"
#include "ksn/sysutil/scoped_handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ksn::log {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public testing::Test {
protected:
    ~LogFileTest() override {
        for (const auto& link : links_)
            wsc_test::remove_unix_symlink(link.wstring());
    }

    std::vector<std::string> lines() const {
        std::ifstream in(file_, std::ios::binary);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    static std::string content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    const wsc_test::temp_folder scratch_{L"wsc_log_file"};
    const fs::path file_ = scratch_.path() / L"log" / L"wsc.log";
    std::vector<fs::path> links_;
};

// Wine reads back a descriptor from the mode bits the one a file was made with gave it: made with none,
// a file reads back an Everyone entry. A file made before the product's files were private is taken over
// at its first entry.
TEST_F(LogFileTest, ItsFilesGiveNobodyElseAccess) {
    {
        log_file log(file_.wstring(), 300, 1);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(log.append("entry " + std::to_string(i) + " padded to pass the limit soon\r\n"));
    }
    for (const fs::path& written : {file_, fs::path(file_.wstring() + L".1")}) {
        const std::wstring read_back = wsc_test::dacl_read_back(written);
        EXPECT_NE(read_back.find(L"(A;;FA;;;SY)"), std::wstring::npos) << written << ": " << read_back;
        EXPECT_EQ(wsc_test::others_file_access(written), std::vector<std::wstring>{})
            << written << ": " << read_back;
    }

    fs::remove(file_);
    std::ofstream(file_) << "made with no descriptor\r\n";
    ASSERT_NE(wsc_test::others_file_access(file_), std::vector<std::wstring>{});
    log_file log(file_.wstring(), 0, 1);
    ASSERT_TRUE(log.append("taken over\r\n"));
    EXPECT_EQ(wsc_test::others_file_access(file_), std::vector<std::wstring>{})
        << wsc_test::dacl_read_back(file_);
    EXPECT_EQ(lines().size(), 2u);
}

// Links named like the copies (Unix symbolic links, which Wine follows even when asked to open the link
// itself): rotation moves no file they point at and writes into none; the names themselves are replaced.
TEST_F(LogFileTest, RotationLeavesWhatALinkNamedLikeACopyPointsAt) {
    fs::create_directories(file_.parent_path());
    std::vector<fs::path> victims;
    for (const wchar_t* copy : {L".1", L".2"}) {
        victims.push_back(scratch_.path() / (std::wstring(L"victim") + copy));
        std::ofstream(victims.back()) << "victim";
        const fs::path link = file_.wstring() + copy;
        std::string problem;
        ASSERT_TRUE(wsc_test::make_unix_symlink(link.wstring(), victims.back().wstring(), &problem))
            << problem;
        links_.push_back(link);
    }
    {
        log_file log(file_.wstring(), 300, 2);
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(log.append("entry " + std::to_string(i) + " padded to pass the limit soon\r\n"));
    }
    for (const auto& victim : victims)
        EXPECT_EQ(content(victim), "victim") << victim;
    EXPECT_NE(content(file_.wstring() + L".1").find("entry"), std::string::npos);
    EXPECT_NE(content(file_.wstring() + L".2").find("entry"), std::string::npos);
    links_.clear();  // replaced by the rotated copies
}

// A reader that opened the file sharing reading only (an administrator's, on Windows: nobody else may
// open the file) keeps every writer from opening it. The writer keeps what it could not write and writes
// it, in order, before its first entry after the reader let go. The reader comes between two writers: a
// writer holds the file from its first entry on, and a reader that does not share writing cannot open it
// meanwhile.
TEST_F(LogFileTest, AReaderThatSharesOnlyReadingDelaysEntriesAndLosesNone) {
    ASSERT_TRUE(log_file(file_.wstring(), 4194304, 1).append("before\r\n"));
    log_file log(file_.wstring(), 4194304, 1);
    {
        const sysutil::unique_file_handle reader(
            CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(reader) << GetLastError();
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(log.append("while read " + std::to_string(i) + "\r\n"));
    }
    ASSERT_TRUE(log.append("after\r\n"));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"before\r", "while read 0\r", "while read 1\r", "while read 2\r",
                                        "while read 3\r", "while read 4\r", "after\r"}));
}

// At most held_back_limit entries are kept: beyond, the oldest go first. What is kept is also written when
// the file is let go (the last set_file of the process, its end).
TEST_F(LogFileTest, EntriesHeldBackAreBoundedAndWrittenAtTheLatestWhenTheFileIsLetGo) {
    for (const std::size_t count : {log_file::held_back_limit, log_file::held_back_limit + 1}) {
        SCOPED_TRACE(count);
        fs::remove(file_);
        ASSERT_TRUE(log_file(file_.wstring(), 0, 1).append("first\r\n"));
        {
            log_file log(file_.wstring(), 0, 1);
            {
                const sysutil::unique_file_handle reader(CreateFileW(
                    file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
                ASSERT_TRUE(reader) << GetLastError();
                for (std::size_t i = 0; i < count; ++i)
                    log.append("held " + std::to_string(i) + "\r\n");
            }
        }
        const auto written = lines();
        ASSERT_EQ(written.size(), 1 + log_file::held_back_limit);
        EXPECT_EQ(written[1], "held " + std::to_string(count - log_file::held_back_limit) + "\r");
        EXPECT_EQ(written.back(), "held " + std::to_string(count - 1) + "\r");
    }
}

// Entries go through the handle of the first while it is still the file named wsc.log. Another writer
// (another process's object) that rotates it moves it out of reach of the size check: the next entry goes
// to the new wsc.log, not into the copy.
TEST_F(LogFileTest, AnEntryAfterAnotherWriterRotatedGoesToTheNewFile) {
    constexpr std::uint32_t limit = log_file::rotation_margin + 4096;
    log_file held(file_.wstring(), limit, 1);
    ASSERT_TRUE(held.append("held 1\r\n"));
    {
        log_file other(file_.wstring(), limit, 1);
        const std::string filler(1000, 'x');
        for (int i = 0; i < 200 && !fs::exists(file_.wstring() + L".1"); ++i)
            ASSERT_TRUE(other.append(filler + "\r\n"));
        ASSERT_TRUE(fs::exists(file_.wstring() + L".1"));
    }
    ASSERT_TRUE(held.append("held 2\r\n"));
    EXPECT_EQ(lines().back(), "held 2\r");
    EXPECT_EQ(content(file_.wstring() + L".1").find("held 2"), std::string::npos);
    EXPECT_LE(fs::file_size(file_.wstring() + L".1"), limit);
}

// wsc.log taken away while a writer holds it: unlinked by another process (/bin/rm), replaced by a link,
// or deleted with DeleteFileW, which Wine 8 does not show on the handle (no pending deletion, still one
// name; the file goes when the last handle closes) until the held handle is older than held_file_ms. The
// next entry the writer can tell makes a new plain wsc.log, and nothing is written into the link's target.
TEST_F(LogFileTest, AnEntryAfterTheFileWasTakenAwayMakesANewOne) {
    enum class taken { unlinked, linked, deleted };
    for (const taken how : {taken::unlinked, taken::linked, taken::deleted}) {
        SCOPED_TRACE(static_cast<int>(how));
        fs::remove_all(file_.parent_path());
        const fs::path victim = scratch_.path() / L"victim";
        std::ofstream(victim, std::ios::binary) << "victim";
        log_file log(file_.wstring(), 4194304, 1);
        ASSERT_TRUE(log.append("before\r\n"));
        if (how == taken::deleted) {
            // By its path, as a user or a cleaning tool deletes it: the writer is the one under test.
            ASSERT_TRUE(DeleteFileW(file_.c_str())) << GetLastError();
            // Nothing on the handle tells of the deletion under Wine: only the held handle's age does.
            Sleep(static_cast<DWORD>(log_file::held_file_ms) + 100);
        } else {
            ASSERT_TRUE(wsc_test::remove_unix_symlink(file_.wstring()));
        }
        if (how == taken::linked) {
            std::string problem;
            ASSERT_TRUE(wsc_test::make_unix_symlink(file_.wstring(), victim.wstring(), &problem)) << problem;
            EXPECT_FALSE(log.append("into the link\r\n"));
            ASSERT_TRUE(wsc_test::remove_unix_symlink(file_.wstring()));
        }
        ASSERT_TRUE(log.append("after\r\n"));
        EXPECT_EQ(lines(), std::vector<std::string>{"after\r"});
        EXPECT_EQ(content(victim), "victim");
    }
}

}  // namespace
}  // namespace ksn::log
