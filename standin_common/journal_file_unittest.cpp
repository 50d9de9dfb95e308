#include "standin_common/journal_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace standin {
namespace {

std::wstring case_name() {
    const char* name = testing::UnitTest::GetInstance()->current_test_info()->name();
    return std::wstring(name, name + std::strlen(name));  // ASCII
}

// Each case has a journal of its own (ctest runs the cases at the same time).
class JournalFileTest : public testing::Test {
protected:
    void SetUp() override { test_journal.clear(); }
    void TearDown() override {
        test_journal.clear();
        RemoveDirectoryW(test_journal.folder().c_str());
    }

    const std::wstring name_ = L"JournalFileTest." + case_name();
    const std::wstring mutex_name_ = L"Local\\" + name_;
    const journal_file test_journal{name_.c_str(), mutex_name_.c_str(), 30000};
};

TEST_F(JournalFileTest, FieldsReadBackAsWritten) {
    const std::vector<std::vector<std::wstring>> lines = {
        {L"plain", L"two words"},
        {L"tab\tinside", L"line\nbreak", L"carriage\rreturn"},
        {L"back\\slash", L"trailing\\", L"\\t is not a tab"},
        {L"", L"empty before and after", L""},
        {L"caf\u00e9 \u65e5\u672c"},
    };
    for (const auto& fields : lines)
        test_journal.append(fields);
    EXPECT_EQ(test_journal.read(), lines);
}

TEST_F(JournalFileTest, MissingJournalReadsEmptyAndClears) {
    EXPECT_TRUE(test_journal.read().empty());
    EXPECT_NO_THROW(test_journal.clear());
    test_journal.append({L"one"});
    test_journal.clear();
    EXPECT_TRUE(test_journal.read().empty());
}

TEST_F(JournalFileTest, ConcurrentWritersLoseNoLine) {
    constexpr int writers = 4, lines_each = 50;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([this, w] {
            for (int i = 0; i < lines_each; ++i)
                test_journal.append({std::to_wstring(w), std::to_wstring(i), std::wstring(200, L'x')});
        });
    }
    for (std::thread& t : threads)
        t.join();
    const auto lines = test_journal.read();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(writers * lines_each));
    std::vector<int> next(writers, 0);
    for (const auto& fields : lines) {
        ASSERT_EQ(fields.size(), 3u);
        const int w = std::stoi(fields[0]);
        ASSERT_TRUE(w >= 0 && w < writers) << "writer " << w;
        EXPECT_EQ(std::stoi(fields[1]), next[w]++) << "lines of writer " << w << " out of order";
        EXPECT_EQ(fields[2], std::wstring(200, L'x'));
    }
}

TEST(JournalFieldsTest, SplitAndEscape) {
    const struct {
        const wchar_t* line;
        std::vector<std::wstring> fields;
    } cases[] = {
        {L"", {L""}},
        {L"a", {L"a"}},
        {L"a\tb\t", {L"a", L"b", L""}},
        {L"a\\tb\tc\\\\d", {L"a\tb", L"c\\d"}},
        {L"end\\", {L"end\\"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_fields(c.line), c.fields) << "line: " << testing::PrintToString(std::wstring(c.line));
    EXPECT_EQ(escape_field(L"a\tb\\c\nd\re"), L"a\\tb\\\\c\\nd\\re");
}

}  // namespace
}  // namespace standin
