/*
 * Tests how a command line is split into program, options and arguments, how it is written back as
 * text, and how text compares without regard to case. Parsing runs from a table of cases; the
 * writing tests build a command line by hand, compare its exact text, then parse that text again
 * and expect equal content. The comparison tests call nocase::compare directly, including its
 * failure on null texts.
 */
#include "entry/command_line.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>

#include <locale>
#include <utility>

namespace ksn {
namespace {

using options_list = std::vector<std::pair<std::wstring, std::wstring>>;

// Copies the options in iteration order into pairs that compare exactly, so a test also sees the
// order of the keys and the spelling that was kept.
options_list options_of(const command_line& command) {
    return {command.options.begin(), command.options.end()};
}

struct parse_case {
    const char* name;
    std::wstring text;
    std::wstring program;
    options_list options;
    std::vector<std::wstring> arguments;
    // Makes a failing case print its name instead of a dump of the structure's bytes.
    friend void PrintTo(const parse_case& c, std::ostream* os) { *os << c.name; }
};

class ParseTest : public ::testing::TestWithParam<parse_case> {};

TEST_P(ParseTest, SplitsIntoProgramOptionsAndArguments) {
    const parse_case& c = GetParam();
    const command_line command(c.text);
    EXPECT_EQ(command.program, c.program);
    EXPECT_EQ(options_of(command), c.options);
    EXPECT_EQ(command.arguments, c.arguments);
}

// Expected options stand in key order, not in the order typed: /svc /update /av_as /state:on is
// listed as av_as, state, svc, update. A leading delimiter leaves the program empty. The
// embedded-zero text passes its length, 7, because the literal alone would already end at the zero
// after "x /a". The case names become test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        parse_case{"Empty", L"", L"", {}, {}},
        parse_case{"LeadingDelimiter", L" /svc /update", L"", {{L"svc", L""}, {L"update", L""}}, {}},
        parse_case{
            "QuotedProgram",
            L"\"C:\\Program Files\\Orvik Software\\Orvik\\wsc_relay.exe\" /svc /update /av_as /state:on",
            L"C:\\Program Files\\Orvik Software\\Orvik\\wsc_relay.exe",
            {{L"av_as", L""}, {L"state", L"on"}, {L"svc", L""}, {L"update", L""}},
            {}},
        parse_case{
            "LaterOccurrenceWinsFirstCaseKept", L"x /State:ON /state:off", L"x", {{L"State", L"off"}}, {}},
        parse_case{"ValueKeepsFurtherColons", L"x /a:b:c", L"x", {{L"a", L"b:c"}}, {}},
        parse_case{"BareSlash", L"x /", L"x", {{L"", L""}}, {}},
        parse_case{"EmptyKeyWithValue", L"x /:v", L"x", {{L"", L"v"}}, {}},
        parse_case{"DoubledQuoteInsideWord", L"x a\"\"b", L"x", {}, {L"a\"b"}},
        parse_case{"DoubledQuoteAlone", L"x \"\"", L"x", {}, {L"\""}},
        parse_case{"QuotedOptionWithSpace", L"x \"/k:a b\"", L"x", {{L"k", L"a b"}}, {}},
        parse_case{"AllDelimiters", L"x\t/a\r\n b  \t c ", L"x", {{L"a", L""}}, {L"b", L"c"}},
        parse_case{"UnmatchedQuoteRunsToTheEnd", L"x \"a b /c", L"x", {}, {L"a b /c"}},
        parse_case{"SlashInsideLaterWordIsText", L"x a/b:c", L"x", {}, {L"a/b:c"}},
        parse_case{"StopsAtEmbeddedZero", std::wstring(L"x /a\0/b", 7), L"x", {{L"a", L""}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineTest, HasValueAndOption) {
    command_line command(L"x /STATE:on");
    EXPECT_TRUE(command.has(L"state"));
    EXPECT_EQ(command.value(L"StAtE"), L"on");

    // Asking for the value of a missing key answers empty and must not add the key; option() does
    // add it, with an empty value.
    EXPECT_EQ(command.value(L"absent"), L"");
    EXPECT_FALSE(command.has(L"absent"));
    command.option(L"absent");
    EXPECT_TRUE(command.has(L"ABSENT"));
    command.option(L"Absent") = L"set";
    EXPECT_EQ(command.value(L"absent"), L"set");
    // Writing through "Absent" reached the existing entry, whose first spelling stays. It comes
    // first because it sorts before STATE.
    EXPECT_EQ(command.options.begin()->first, L"absent");

    command.clear();
    EXPECT_TRUE(command.program.empty());
    EXPECT_TRUE(command.options.empty());
    EXPECT_TRUE(command.arguments.empty());
}

TEST(CommandLineTest, ParseDiscardsPreviousContent) {
    command_line command(L"x /a b");
    // Reuses an object that already holds an option and an argument, so leftovers of either would
    // show.
    command.parse(L"y /c");
    EXPECT_EQ(command.program, L"y");
    EXPECT_EQ(options_of(command), (options_list{{L"c", L""}}));
    EXPECT_TRUE(command.arguments.empty());
}

TEST(CommandLineTest, BuilderWritesKeysInCaseInsensitiveOrder) {
    command_line builder;
    builder.option(L"wait");
    builder.option(L"setupop") = L"update_setup";
    EXPECT_EQ(builder.options_text(), L"/setupop:update_setup /wait");
    // With no program the text starts at the first option, without an empty pair of quotes or a
    // leading space.
    EXPECT_EQ(builder.to_string(), L"/setupop:update_setup /wait");
    builder.program = L"C:\\a b\\setupkit.exe";
    EXPECT_EQ(builder.to_string(), L"\"C:\\a b\\setupkit.exe\" /setupop:update_setup /wait");
}

TEST(CommandLineTest, WritesQuotedOptionsAndArguments) {
    command_line command;
    command.option(L"k") = L"a b";
    command.option(L"q") = L"say \"hi\"";
    command.option(L"plain") = L"v";
    command.arguments = {L"arg", L"with \"quote\""};
    // An option is quoted as a whole, slash and key included, and only when its value needs it:
    // /plain:v stays bare. Arguments follow the options and are quoted even when plain, as "arg"
    // is. A quote inside quoted text is doubled.
    EXPECT_EQ(command.options_text(),
              L"\"/k:a b\" /plain:v \"/q:say \"\"hi\"\"\" \"arg\" \"with \"\"quote\"\"\"");
    command.program = L"p";
    // The program is quoted even without a space in it: quote, p, quote and space make the four
    // characters.
    EXPECT_EQ(command.to_string().substr(0, 4), L"\"p\" ");
}

TEST(CommandLineTest, WrittenTextParsesBackToTheSameContent) {
    // Each value holds something the parser could take for syntax: a delimiter, a quote, nothing
    // at all, or a second colon after the one that ends the key.
    const std::wstring values[] = {L"plain", L"a b", L"tab\there", L"cr\rlf\n", L"q\"uote", L"", L"c:d"};
    for (const auto& value : values) {
        command_line written;
        written.program = L"C:\\Program Files\\x.exe";
        written.option(L"key") = value;
        written.option(L"other");
        written.arguments = {L"one", L"two words", L"tab\tquote\""};
        const command_line parsed(written.to_string());
        EXPECT_EQ(parsed.program, written.program);
        EXPECT_EQ(options_of(parsed), options_of(written)) << "value: " << testing::PrintToString(value);
        EXPECT_EQ(parsed.arguments, written.arguments);
    }
}

// Found by fuzzing: an argument of double quotes alone came back with one quote more (the enclosing pair
// and the doubled quotes read as pairs of literal quotes).
TEST(CommandLineTest, ArgumentsOfQuotesParseBack) {
    struct quoted_case {
        std::wstring argument;
        std::wstring written;
    };
    // Quotes alone are written doubled with no enclosing pair, so one becomes two. Enclosed it
    // would be four, which read back as two. With other text present the pair is added: a" becomes
    // "a""" with three quotes at its end.
    const quoted_case cases[] = {
        {L"\"", L"\"\""},       {L"\"\"", L"\"\"\"\""},       {L"\" a", L"\"\"\" a\""},
        {L"a\"", L"\"a\"\"\""}, {L"\"a\"", L"\"\"\"a\"\"\""},
    };
    for (const auto& c : cases) {
        command_line written;
        // The second argument shows that parsing leaves the quotes at the right place and does not
        // swallow what follows.
        written.arguments = {c.argument, L"next"};
        EXPECT_EQ(written.options_text(), c.written + L" \"next\"") << testing::PrintToString(c.argument);
        // The first word is taken as the program, so a placeholder goes before the arguments.
        const command_line parsed(L"x " + written.options_text());
        EXPECT_EQ(parsed.arguments, written.arguments) << testing::PrintToString(c.argument);
    }
}

TEST(NocaseTest, Compare) {
    const std::locale& classic = std::locale::classic();
    // Each text is followed by its length, where -1 means up to the terminating zero; the last
    // number limits how many characters are compared, -1 meaning no limit.
    EXPECT_EQ(nocase::compare(L"ABC", -1, L"abc", -1, -1, classic), 0);
    EXPECT_EQ(nocase::compare(L"abc", -1, L"abd", -1, -1, classic), -1);
    EXPECT_EQ(nocase::compare(L"b", -1, L"A", -1, -1, classic), 1);
    EXPECT_EQ(nocase::compare(L"ab", -1, L"abc", -1, -1, classic), -1);
    EXPECT_EQ(nocase::compare(L"abc", -1, L"ab", -1, -1, classic), 1);
    // A limit of 2 stops before X and Y, and in the next check before the longer text's extra
    // character.
    EXPECT_EQ(nocase::compare(L"abX", -1, L"abY", -1, 2, classic), 0);
    EXPECT_EQ(nocase::compare(L"ab", -1, L"abc", -1, 2, classic), 0);
    // An explicit length cuts the text itself: the first 2 characters of "abc" equal "ab".
    EXPECT_EQ(nocase::compare(L"abc", 2, L"ab", 2, -1, classic), 0);
    // Only A..Z fold under the classic locale; units compare unsigned.
    EXPECT_NE(nocase::compare(L"\u00C9", -1, L"\u00E9", -1, -1, classic), 0);
    // As an unsigned unit 0xFFFF is 65535, above 'a' at 97; read as signed 16 bits it would be -1
    // and order first.
    EXPECT_EQ(nocase::compare(L"\uFFFF", -1, L"a", -1, -1, classic), 1);
    // '_' (95) orders before 'Z', which folds to 'z' (122).
    EXPECT_EQ(nocase::compare(L"_", -1, L"Z", -1, -1, classic), -1);
}

TEST(NocaseTest, MissingTextsAreFatal) {
    // Caught by hand because the code and message are checked too; FAIL is reached only if nothing
    // was thrown.
    try {
        nocase::compare(nullptr, -1, L"a", -1, -1, std::locale::classic());
        FAIL();
    } catch (const exceptions::fatal& failure) {
        EXPECT_EQ(failure.code(), 87);
        EXPECT_STREQ(failure.what(), "nocase::compare left nullparam");
    }
    // The same call with the other text missing, whose message must name the right side.
    try {
        nocase::compare(L"a", -1, nullptr, -1, -1, std::locale::classic());
        FAIL();
    } catch (const exceptions::fatal& failure) {
        EXPECT_STREQ(failure.what(), "nocase::compare right nullparam");
    }
}

TEST(NocaseTest, KeysDifferingOutsideAsciiAreDifferentKeys) {
    // The two letters differ only in case but lie outside A to Z, so the second option does not
    // overwrite the first.
    command_line command(L"x /\u00C9:1 /\u00E9:2");
    EXPECT_EQ(command.options.size(), 2u);
}

}  // namespace
}  // namespace ksn
