/*
 * Exercises the command line parser with lines it must accept and lines it must refuse. Two tests
 * compare parsed fields with the text they came from. The refusals are a table run through one
 * parameterised test, which also checks that the reason mentions the right thing, so a line
 * refused for another cause does not pass unnoticed.
 */
#include "dumper_arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Must stay above `full`, which is built from it: globals of one file are initialised in the order
// they are defined.
const std::wstring program = L"\"C:\\Program Files\\Orvik Software\\Orvik\\Vexdump32.exe\"";
const std::wstring full =
    program +
    L" --pid 1234 --exception_ptr 0012FF40 --thread_id 88 --dump_level 1 --handle_data 0"
    L" --dump_file \"C:\\ProgramData\\x\\log\\unp1.mdmp\" --comment \"Cause: a\\b\\\"";

TEST(DumperArgumentsTest, TheCrashGuardsCommandLine) {
    std::string problem;
    const auto parsed = dumper::parse_arguments(full, &problem);
    // An assertion that stops the test, because the lines below dereference the result.
    ASSERT_TRUE(parsed) << problem;
    EXPECT_EQ(parsed->process_id, 1234u);
    EXPECT_EQ(parsed->exception_pointers, 0x0012FF40u);
    EXPECT_EQ(parsed->thread_id, 88u);
    EXPECT_TRUE(parsed->full_memory);
    EXPECT_FALSE(parsed->handle_data);
    EXPECT_EQ(parsed->dump_file, L"C:\\ProgramData\\x\\log\\unp1.mdmp");
    EXPECT_EQ(parsed->comment, L"Cause: a\\b\\");  // a trailing backslash is text, not an escape
}

// Gives the options in reverse order, with the program and the path unquoted.
TEST(DumperArgumentsTest, EmptyCommentAndNoExceptionAndOtherOrder) {
    const auto parsed = dumper::parse_arguments(
        L"Vexdump32.exe --comment \"\" --dump_file d.mdmp --handle_data 1 --dump_level 0 --thread_id 7"
        L" --exception_ptr 00000000 --pid 9");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->comment, L"");
    EXPECT_EQ(parsed->exception_pointers, 0u);
    EXPECT_EQ(parsed->dump_file, L"d.mdmp");
    EXPECT_TRUE(parsed->handle_data);
}

// `problem` is a fragment expected somewhere in the reason, not the whole text; `name` becomes
// part of the test's name.
struct bad_case {
    const wchar_t* name;
    std::wstring command_line;
    const char* problem;
};

class DumperArgumentsRefusedTest : public testing::TestWithParam<bad_case> {};

TEST_P(DumperArgumentsRefusedTest, Refused) {
    std::string problem;
    EXPECT_FALSE(dumper::parse_arguments(GetParam().command_line, &problem));
    // `problem` starts empty, so a refusal that gives no reason fails here too.
    EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
}

// Starts with a blank so that it can be appended directly, and leaves out --pid and
// --exception_ptr for each case to supply. It ends in a closing quote, which the glued quote case
// relies on.
const std::wstring rest = L" --thread_id 1 --dump_level 0 --handle_data 0 --dump_file \"f\" --comment \"c\"";

// The level and empty path cases spell out their whole line, because `rest` already holds good
// values and a repeat would be refused as given twice. 1FFFFFFFF has nine digits, so it passes the
// length check and fails on its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumperArgumentsRefusedTest,
    testing::Values(
        bad_case{L"Empty", L"", "empty"}, bad_case{L"ProgramOnly", program, "--pid is missing"},
        bad_case{L"UnbalancedQuote", program + L" --pid 1 --exception_ptr 0" + rest + L" \"", "quote"},
        bad_case{L"Unknown", program + L" --pid 1 --exception_ptr 0 --extra 1" + rest, "unknown option"},
        bad_case{L"Twice", program + L" --pid 1 --pid 2 --exception_ptr 0" + rest, "twice"},
        bad_case{L"NoValue", program + L" --exception_ptr 0" + rest + L" --pid", "no value"},
        bad_case{L"PidNotANumber", program + L" --pid 12a --exception_ptr 0" + rest, "--pid"},
        bad_case{L"PidZero", program + L" --pid 0 --exception_ptr 0" + rest, "--pid"},
        bad_case{L"PidTooBig", program + L" --pid 4294967296 --exception_ptr 0" + rest, "--pid"},
        bad_case{L"PidNegative", program + L" --pid -5 --exception_ptr 0" + rest, "--pid"},
        bad_case{L"PointerNotHex", program + L" --pid 1 --exception_ptr 0012FG40" + rest, "--exception_ptr"},
        bad_case{L"PointerTooLong", program + L" --pid 1 --exception_ptr 1FFFFFFFF" + rest,
                 "--exception_ptr"},
        bad_case{L"LevelTwo",
                 program + L" --pid 1 --exception_ptr 0 --thread_id 1 --dump_level 2 --handle_data 0"
                           L" --dump_file f --comment c",
                 "--dump_level"},
        bad_case{L"EmptyFile",
                 program + L" --pid 1 --exception_ptr 0 --thread_id 1 --dump_level 0 --handle_data 0"
                           L" --dump_file \"\" --comment c",
                 "--dump_file"},
        bad_case{L"GluedQuote", program + L" --pid 1 --exception_ptr 0" + rest + L"x", "quote"}),
    [](const testing::TestParamInfo<bad_case>& info) {
        // GoogleTest accepts only ASCII letters and digits here, so narrowing by cast loses
        // nothing; names must also be unique within the table.
        std::string name;
        for (const wchar_t* c = info.param.name; *c; ++c)
            name.push_back(static_cast<char>(*c));
        return name;
    });

}  // namespace
