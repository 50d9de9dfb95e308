#include "setupkit/ini_file.h"

#include "framework/exceptions.h"
#include "framework/log.h"
#include "setupkit/ini_file_reading.h"
#include "ksn/sysutil/scoped_handle.h"
#include "support/log_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cwctype>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace ksn::setupkit {
namespace {

using testing::ElementsAre;
using testing::Pair;

// Takes the length from the string, not from a terminator, so NUL bytes reach the parser. A
// decoding error from Parse passes through to the caller.
IniFile parsed(const std::string& bytes) {
    IniFile file;
    file.Parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return file;
}

std::string narrow(const std::wstring& text) {
    std::string result;
    for (const wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F)
            result += static_cast<char>(c);
        else {
            // Two characters of prefix, at most eight hex digits and the terminator make eleven,
            // so twelve always hold the result.
            char escaped[12];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
            result += escaped;
        }
    }
    return result;
}

// The document as text: every section by its path, then its keys, in map order.
void dump_section(const IniSection& section, const std::string& path, std::string& out) {
    // Keys come before child sections whatever their order in the file.
    for (const auto& [key, value] : section.Keys())
        out += path + ": '" + narrow(key) + "'='" + narrow(value) + "'\n";
    for (const std::wstring& child : section.Children()) {
        // The root's path is empty, so its children get no leading dot; deeper ones read like
        // [products].[x].
        const std::string child_path =
            path.empty() ? "[" + narrow(child) + "]" : path + "." + "[" + narrow(child) + "]";
        out += child_path + "\n";
        // One call per nesting level, so this suits shallow documents; the test with a hundred
        // thousand dots looks names up instead of dumping.
        dump_section(*section.Child(child), child_path, out);
    }
}

// An IniFile is itself the root section, and a document with neither keys nor sections gives an
// empty string.
std::string dump(const IniFile& file) {
    std::string out;
    dump_section(file, "", out);
    return out;
}

// Puts the byte order mark first, then two bytes per code unit: '[' is 5B 00 in little endian and
// 00 5B in big endian. Surrogates are not checked, which lets a test write a lone one.
std::string utf16(const std::wstring& text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const wchar_t c : text) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        // The braces build a string of exactly two characters, so the zero byte of an ASCII letter
        // is kept.
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

class IniFileTest : public testing::Test {
protected:
    std::wstring write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder_.path() / name;
        // Binary mode keeps CR LF and LF as given. The unnamed stream is destroyed at the end of
        // this statement, so the file is flushed and closed before a test opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.wstring();
    }
    wsc_test::temp_folder folder_{L"ini_file_test"};
};

TEST_F(IniFileTest, FourEncodingsGiveOneDocument) {
    // A text with a letter outside ASCII and one outside the basic plane (a surrogate pair in UTF-16).
    const std::wstring text = L"[Common]\r\nName=Gr\u00fc\u00dfe \u20ac \U0001D11E\r\nEdition=14\r\n";
    // The literal is split after \x9F because the following 'e' is a hex digit and would be taken
    // into the escape.
    const std::string utf8 =
        "[Common]\r\nName=Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9D\x84\x9E\r\nEdition=14\r\n";
    // Edition precedes Name because keys are listed in map order, not file order. The letter
    // outside the basic plane shows as its two surrogates.
    const std::string expected =
        "[Common]\n[Common]: 'Edition'='14'\n[Common]: 'Name'='Gr\\u00fc\\u00dfe \\u20ac \\ud834\\udd1e'\n";
    const std::pair<const char*, std::string> files[] = {
        {"utf16le.ini", utf16(text, false)},
        {"utf16be.ini", utf16(text, true)},
        {"utf8bom.ini", "\xEF\xBB\xBF" + utf8},
        {"utf8.ini", utf8},
    };
    for (const auto& [name, bytes] : files) {
        IniFile file;
        // A value that no step of the load sets, so the zero checked below shows that a successful
        // Load clears the last error itself.
        SetLastError(12345);
        EXPECT_TRUE(file.Load(write(name, bytes))) << name << " error " << GetLastError();
        EXPECT_EQ(GetLastError(), 0u) << name;
        EXPECT_EQ(dump(file), expected) << name;
    }
}

TEST_F(IniFileTest, LineRules) {
    struct line_case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    // Some rows combine rules. In the row without closing brackets, "[t" and "[" have no '=' and
    // vanish, while "[u=1" is an ordinary line with the key "[u". "[t] " is dropped likewise, so
    // a=1 stays in [s]. A repeated key takes the new value but keeps its first spelling, 'a'. The
    // NUL row gives its length, 11, because a plain literal would end at the first NUL, after
    // "[s]\na".
    const line_case cases[] = {
        {"CR LF", "[s]\r\na=1\r\nb=2\r\n", "[s]\n[s]: 'a'='1'\n[s]: 'b'='2'\n"},
        {"LF", "[s]\na=1\nb=2\n", "[s]\n[s]: 'a'='1'\n[s]: 'b'='2'\n"},
        {"two carriage returns keep one", "[s]\r\na=1\r\r\n", "[s]\n[s]: 'a'='1\\u000d'\n"},
        {"spaces around = kept", "[s]\n  key  =  value  \n", "[s]\n[s]: '  key  '='  value  '\n"},
        {"value with =", "[s]\na=b=c\n", "[s]\n[s]: 'a'='b=c'\n"},
        {"empty key and value", "[s]\n=\n", "[s]\n[s]: ''=''\n"},
        {"repeated key replaces", "[s]\na=1\nA=2\n", "[s]\n[s]: 'a'='2'\n"},
        {"headers merge whatever the case", "[Common]\na=1\n[other]\nx=0\n[common]\nb=2\n",
         "[Common]\n[Common]: 'a'='1'\n[Common]: 'b'='2'\n[other]\n[other]: 'x'='0'\n"},
        {"keys before the first header dropped", "a=1\n\n[s]\nb=2\n", "[s]\n[s]: 'b'='2'\n"},
        {"comments only at the first character", "[s]\n;a=1\n#b=2\n ;c=3\nd=;4\n",
         "[s]\n[s]: ' ;c'='3'\n[s]: 'd'=';4'\n"},
        {"empty section name", "[]\na=1\n", "[]\n[]: 'a'='1'\n"},
        {"header without closing bracket", "[s]\n[t\n[u=1\n[\n", "[s]\n[s]: '[u'='1'\n"},
        {"line without = ignored", "[s]\njust text\n", "[s]\n"},
        {"no line end at all", "[s]\na=1", "[s]\n[s]: 'a'='1'\n"},
        {"NUL characters are text", std::string("[s]\na\0b=c\0\n", 11), "[s]\n[s]: 'a\\u0000b'='c\\u0000'\n"},
        {"header with trailing space is no header", "[s]\n[t] \na=1\n", "[s]\n[s]: 'a'='1'\n"},
        {"empty file", "", ""},
        {"one byte", "a", ""},
    };
    for (const line_case& c : cases)
        EXPECT_EQ(dump(parsed(c.bytes)), c.expected) << c.what;
}

TEST_F(IniFileTest, DottedSectionsFormATree) {
    // The nested header comes first, so products is made as a mere parent and the later [products]
    // must add to it, not replace it.
    IniFile file = parsed("[products.x.current]\nversion=7\n[products]\nname=p\n");
    EXPECT_EQ(dump(file),
              "[products]\n[products]: 'name'='p'\n[products].[x]\n[products].[x].[current]\n"
              "[products].[x].[current]: 'version'='7'\n");
    EXPECT_EQ(file.Section(L"PRODUCTS.X.Current").GetString(L"version", L"-"), L"7");
    // HasSection takes its argument as one child's name and does not split at dots, unlike Section
    // above. The check also shows that Section made no child with the dotted name.
    EXPECT_FALSE(file.HasSection(L"products.x.current"));
    EXPECT_TRUE(file.HasSection(L"Products"));
    EXPECT_FALSE(file.HasSection(L"x"));
    EXPECT_THAT(file.Section(L"products").Children(), ElementsAre(L"x"));
    // A look-up of a missing section gives an empty one, and it is then there.
    EXPECT_TRUE(file.Section(L"missing.child").Keys().empty());
    // Since Section creates what it does not find, a check that a name is absent has to come
    // before any Section call for it.
    EXPECT_TRUE(file.HasSection(L"missing"));
}

// The reading rules written out plainly, with maps keyed by the folded name: the reference the parsed
// documents are held against.
struct model_section {
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> values;  // folded key: (key, value)
    std::map<std::wstring, std::pair<std::wstring, std::unique_ptr<model_section>>> children;
};

std::wstring folded(std::wstring name) {
    for (wchar_t& c : name)
        c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
    return name;
}

model_section& model_child(model_section& parent, const std::wstring& name) {
    auto& [spelling, child] = parent.children[folded(name)];
    if (!child) {
        spelling = name;
        child = std::make_unique<model_section>();
    }
    return *child;
}

void model_line(model_section& root, model_section*& current, std::wstring line) {
    if (!line.empty() && line.back() == L'\r')
        line.pop_back();
    if (line.empty() || line[0] == L';' || line[0] == L'#')
        return;
    if (line.size() >= 2 && line.front() == L'[' && line.back() == L']') {
        current = &root;
        std::wstring rest = line.substr(1, line.size() - 2);
        for (std::size_t dot; (dot = rest.find(L'.')) != std::wstring::npos; rest.erase(0, dot + 1))
            current = &model_child(*current, rest.substr(0, dot));
        current = &model_child(*current, rest);
        return;
    }
    const std::size_t equals = line.find(L'=');
    if (!current || equals == std::wstring::npos)
        return;
    const std::wstring key = line.substr(0, equals);
    auto [entry, made] = current->values.try_emplace(folded(key), key, line.substr(equals + 1));
    if (!made)
        entry->second.second = line.substr(equals + 1);
}

// The model's document in the form of dump().
void model_dump(const model_section& section, const std::string& path, std::string& out) {
    for (const auto& [folded_key, entry] : section.values)
        out += path + ": '" + narrow(entry.first) + "'='" + narrow(entry.second) + "'\n";
    for (const auto& [folded_name, entry] : section.children) {
        const std::string child_path =
            path.empty() ? "[" + narrow(entry.first) + "]" : path + "." + "[" + narrow(entry.first) + "]";
        out += child_path + "\n";
        model_dump(*entry.second, child_path, out);
    }
}

// The first key of the model that the document does not give when asked with its letters in the other
// case, or "" when it gives them all.
std::string first_key_not_found(const model_section& model, const IniSection& section,
                                const std::string& path) {
    const auto other_case = [](std::wstring name) {
        for (wchar_t& c : name)
            c = std::iswupper(c) ? std::towlower(c) : std::towupper(c);
        return name;
    };
    for (const auto& [folded_key, entry] : model.values) {
        const std::wstring found = section.GetString(other_case(entry.first), L"(none)");
        if (found != entry.second)
            return path + " '" + narrow(entry.first) + "': '" + narrow(found) + "'";
    }
    for (const auto& [folded_name, entry] : model.children) {
        const std::string child_path = path + "[" + narrow(entry.first) + "]";
        const IniSection* child = section.Child(other_case(entry.first));
        if (!child)
            return child_path + " missing";
        if (std::string missed = first_key_not_found(*entry.second, *child, child_path); !missed.empty())
            return missed;
    }
    return {};
}

// Where two dumps part: the first line that differs, or "" when they are the same.
std::string first_difference(const std::string& got, const std::string& expected) {
    std::istringstream got_lines(got), expected_lines(expected);
    std::string got_line, expected_line;
    for (int line = 1;; ++line) {
        const bool got_more = static_cast<bool>(std::getline(got_lines, got_line));
        const bool expected_more = static_cast<bool>(std::getline(expected_lines, expected_line));
        if (!got_more && !expected_more)
            return {};
        if (got_more != expected_more || got_line != expected_line)
            return "line " + std::to_string(line) + ": got '" + (got_more ? got_line : "(end)") +
                   "', expected '" + (expected_more ? expected_line : "(end)") + "'";
    }
}

// Documents of thousands of lines from few names in both cases: sections reopened again and again, deep
// and shallow, keys repeated in every order, more than a hundred sections, as any program may write them.
TEST_F(IniFileTest, LargeDocumentsMatchTheReadingRules) {
    const char* const names[] = {"a", "A", "b", "B", "ab", "aB", "Ab", "s1", "S1", "", "x", "X", "q]"};
    const char* const keys[] = {"k", "K", "k1", "K1",  "key", "KEY", "Key", "",  " k", "k ",
                                "z", "Z", "m",  "a.b", "n",   "N",   "p",   "P", "k=", "k2"};
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 random(seed);
        std::string text;
        for (int i = 0; i < 4000; ++i) {
            const unsigned kind = random() % 20;
            std::string line;
            if (kind < 5) {
                const unsigned depth = kind < 3 ? 1 : kind < 4 ? 2 : 3;
                line = "[";
                for (unsigned level = 0; level < depth; ++level)
                    line += (level ? "." : "") + std::string(names[random() % std::size(names)]);
                line += "]";
            } else if (kind < 17) {
                line = std::string(keys[random() % std::size(keys)]) + "=v" + std::to_string(i);
            } else if (kind == 17) {
                line = random() % 2 ? ";k=comment" : "#[comment]";
            } else if (kind == 18) {
                line = random() % 2 ? "" : "text without equals";
            } else {
                line = " [not a header]";
            }
            text += line + (random() % 2 ? "\r\n" : "\n");
        }
        model_section model;
        model_section* current = nullptr;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            model_line(model, current, std::wstring(text.begin() + start, text.begin() + end));
        std::string expected;
        model_dump(model, "", expected);

        const IniFile file = parsed(text);
        ASSERT_EQ(first_key_not_found(model, file, ""), "") << "seed " << seed;
        EXPECT_EQ(first_difference(dump(file), expected), "") << "seed " << seed;
    }
}

// Sections that look-ups make after the parse take their place in name order, and no section moves,
// however many are made after it.
TEST_F(IniFileTest, SectionsMadeByLookUpsJoinInOrderAndNoneMoves) {
    IniFile file = parsed("[b]\nk=1\n[D]\n[b.y]\n");
    IniSection& b = file.Section(L"B");
    for (const wchar_t* name : {L"c", L"A", L"e", L"b.x", L"b.Z"})
        file.Section(name);
    EXPECT_THAT(file.Children(), ElementsAre(L"A", L"b", L"c", L"D", L"e"));
    EXPECT_THAT(b.Children(), ElementsAre(L"x", L"y", L"Z"));
    for (const wchar_t* name : {L"a", L"B", L"C", L"d", L"E"})
        EXPECT_NE(file.Child(name), nullptr) << narrow(name);

    for (int i = 0; i < 3000; ++i)
        file.Section(L"more" + std::to_wstring(i) + L".child");
    EXPECT_EQ(&file.Section(L"b"), &b);
    EXPECT_EQ(b.GetString(L"K", L""), L"1");
    EXPECT_EQ(file.Child(L"more2999")->Child(L"CHILD"), &file.Section(L"more2999.child"));
    EXPECT_EQ(file.Children().size(), 3005u);
}

// ElementsAre checks the order too: alpha, Beta, gamma needs case folded, as by plain code 'B'
// (0x42) would sort before 'a' (0x61). The two umlauts differ only in case and stay separate keys.
TEST_F(IniFileTest, NamesFoldOnlyAsciiLetters) {
    IniFile file = parsed("[s]\ngamma=3\nBeta=2\nalpha=1\n\xC3\x84=upper\n\xC3\xA4=lower\n");
    const IniSection& s = file.Section(L"s");
    EXPECT_THAT(s.Keys(), ElementsAre(Pair(L"alpha", L"1"), Pair(L"Beta", L"2"), Pair(L"gamma", L"3"),
                                      Pair(L"\u00c4", L"upper"), Pair(L"\u00e4", L"lower")));
}

TEST_F(IniFileTest, TypedLookUps) {
    IniFile file = parsed(
        "[n]\nhex=0x10\nletters=abc\nelevennines=99999999999\ntrailing= -12abc\n"
        "plus=+7\nmax=2147483647\nover=2147483648\nmin=-2147483648\nempty=\nsign=-\n"
        "big64=9223372036854775807\nover64=9223372036854775808\nmin64=-9223372036854775808\n");
    const IniSection& n = file.Section(L"n");
    struct int_case {
        const wchar_t* key;
        std::int32_t expected;
        DWORD last_error;
    };
    // The default -5 marks a failed look-up. Error 1804 goes with a value that gives no number or
    // one out of range, 3 with an absent key. Leading blanks and trailing text are accepted:
    // "0x10" stops at the x and gives 0, " -12abc" gives -12. 2147483647 is read, one more is
    // refused.
    const int_case ints[] = {{L"hex", 0, 0},        {L"letters", -5, 1804}, {L"elevennines", -5, 1804},
                             {L"trailing", -12, 0}, {L"plus", 7, 0},        {L"max", 2147483647, 0},
                             {L"over", -5, 1804},   {L"min", INT32_MIN, 0}, {L"empty", -5, 1804},
                             {L"sign", -5, 1804},   {L"absent", -5, 3}};
    for (const int_case& c : ints) {
        // Not among the expected codes, so a look-up that left the last error alone would fail,
        // even a successful one, which must set 0.
        SetLastError(777);
        EXPECT_EQ(n.GetInt(c.key, -5), c.expected) << narrow(c.key);
        EXPECT_EQ(GetLastError(), c.last_error) << narrow(c.key);
    }
    struct int64_case {
        const wchar_t* key;
        std::int64_t expected;
        DWORD last_error;
    };
    // No default is passed here and a failure gives 0, so the last error is what tells it from a
    // stored zero. 99999999999, refused as 32 bits above, fits now.
    const int64_case int64s[] = {
        {L"elevennines", 99999999999, 0}, {L"big64", INT64_MAX, 0}, {L"over64", 0, 1804},
        {L"min64", INT64_MIN, 0},         {L"letters", 0, 1804},    {L"absent", 0, 3}};
    for (const int64_case& c : int64s) {
        SetLastError(777);
        EXPECT_EQ(n.GetInt64(c.key), c.expected) << narrow(c.key);
        EXPECT_EQ(GetLastError(), c.last_error) << narrow(c.key);
    }
    SetLastError(777);
    EXPECT_EQ(n.GetString(L"absent", L"fallback"), L"fallback");
    EXPECT_EQ(GetLastError(), 3u);
    EXPECT_EQ(n.GetString(L"HEX", L"fallback"), L"0x10");
    EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(IniFileTest, MalformedInputIsReadOrRefusedCleanly) {
    // Invalid UTF-8 (a lone continuation byte, a truncated sequence, an overlong form, an encoded surrogate)
    // raises the decoding error and leaves the document empty.
    for (const std::string& bad :
         {std::string("[s]\na=\x80\n"), std::string("[s]\na=\xE2\x82"), std::string("[s]\na=\xC0\xAF\n"),
          std::string("[s]\na=\xED\xA0\x80\n"), std::string("\xFF")}) {
        // Starts with content, so the empty dump after the failure shows that Parse drops the old
        // document as well as the bad one.
        IniFile file = parsed("[old]\nx=1\n");
        try {
            file.Parse(reinterpret_cast<const unsigned char*>(bad.data()), bad.size());
            ADD_FAILURE() << "no error for " << testing::PrintToString(bad);
        } catch (const exceptions::error& failure) {
            EXPECT_EQ(failure.code(), ERROR_NO_UNICODE_TRANSLATION);
            // The native utf8_to_wide raises the same code and text, so callers see one error on
            // both builds; change them together.
            EXPECT_STREQ(failure.what(), "to_wide<char>::MultiByteToWideChar");
        }
        EXPECT_EQ(dump(file), "");
    }
    // UTF-16 with an odd byte count loses the last byte only; a lone surrogate is kept as it is.
    EXPECT_EQ(dump(parsed(utf16(L"[s]\na=1", false) + "X")), "[s]\n[s]: 'a'='1'\n");
    // In big endian the lone surrogate is D8 00, and the X after it is the odd byte that is lost.
    EXPECT_EQ(dump(parsed(utf16(L"[s]\na=\xD800", true) + "X")), "[s]\n[s]: 'a'='\\ud800'\n");
    EXPECT_EQ(dump(parsed("\xFF\xFE")), "");
    // After the mark a single byte is left, which is half a code unit, so there is no text at all.
    EXPECT_EQ(dump(parsed("\xFF\xFE[")), "");

    // A line of megabytes, with and without a line end.
    const std::string long_value(4 << 20, 'v');
    for (const std::string& end : {std::string(), std::string("\r\n")}) {
        IniFile file = parsed("[s]\nlong=" + long_value + end);
        EXPECT_EQ(file.Section(L"s").GetString(L"long", L"").size(), long_value.size());
    }
    // A header of a hundred thousand dots is a chain of as many empty sections, made and freed without
    // recursion.
    {
        IniFile file = parsed("[" + std::string(100000, '.') + "]\na=1\n[b]\nc=2\n");
        EXPECT_TRUE(file.HasSection(L""));
        // The header after the deep chain starts again from the root, so b is a direct child of
        // the document.
        EXPECT_EQ(file.Section(L"b").GetString(L"c", L""), L"2");
    }
}

TEST_F(IniFileTest, LoadFailuresLeaveTheDocumentEmpty) {
    IniFile file = parsed("[old]\nx=1\n");
    EXPECT_FALSE(file.Load((folder_.path() / "missing.ini").wstring()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(dump(file), "");

    // A file of 4 GiB (a hole on the Unix side, so that it costs no disk) is refused before anything is read.
    const std::wstring huge = (folder_.path() / "huge.ini").wstring();
    {
        // Share mode 0 shuts out other opens, so the inner block must close this handle before
        // Load can open the file.
        sysutil::unique_file_handle handle(CreateFileW(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(handle) << GetLastError();
        LARGE_INTEGER size;
        // 4 GiB is 2^32, whose low 32 bits are zero: a size check on the low part alone would take
        // this for an empty file.
        size.QuadPart = 4LL << 30;
        ASSERT_TRUE(SetFilePointerEx(handle.get(), size, nullptr, FILE_BEGIN));
        // The end is set at the current file pointer, so the move above has to come first.
        ASSERT_TRUE(SetEndOfFile(handle.get())) << GetLastError();
    }
    EXPECT_FALSE(file.Load(huge));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    DeleteFileW(huge.c_str());
}

TEST_F(IniFileTest, LoadWaitsForAWritersExclusiveLock) {
    const std::wstring path = write("locked.ini", "[s]\na=1\n");
    // Each round opens and locks anew, because both ways of releasing end with the writer's handle
    // closed.
    for (const bool unlock_first : {true, false}) {
        sysutil::unique_file_handle writer(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                       nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(writer);
        OVERLAPPED range{};
        // The file has 8 bytes, but a lock may reach past the end; these 100 overlap the reader's
        // range from offset 0.
        ASSERT_TRUE(LockFileEx(writer.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 100, 0, &range));

        const auto start = std::chrono::steady_clock::now();
        // The thread uses writer and range by reference, so it is joined below before either goes
        // out of scope, and this thread leaves both alone until then.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // The holder either unlocks or just goes away: both end the reader's wait.
            if (unlock_first)
                UnlockFileEx(writer.get(), 0, 100, 0, &range);
            writer.reset();
        });
        IniFile file;
        const bool loaded = file.Load(path);
        const auto waited = std::chrono::steady_clock::now() - start;
        release.join();
        EXPECT_TRUE(loaded) << GetLastError();
        // The lock goes after 400 ms; the 100 ms of slack allow for timer differences while still
        // ruling out a load that did not wait.
        EXPECT_GE(waited, std::chrono::milliseconds(300)) << "unlock first: " << unlock_first;
        EXPECT_EQ(file.Section(L"s").GetString(L"a", L""), L"1");
    }
}

// Whatever the file's permissions grant beyond reading its data (its security descriptor, its extended
// attributes) is not asked for. Wine grants every request, so the handle's granted access shows what the
// reader asked for; that a file granting only FILE_READ_DATA opens is for Windows to show.
TEST_F(IniFileTest, ReaderAsksOnlyToReadTheData) {
    const std::wstring path = write("access.ini", "[s]\na=1\n");
    const sysutil::unique_file_handle file = detail::open_ini_file(path);
    ASSERT_TRUE(file) << GetLastError();
    PUBLIC_OBJECT_BASIC_INFORMATION information{};
    ASSERT_EQ(NtQueryObject(file.get(), ObjectBasicInformation, &information, sizeof(information), nullptr),
              0);
    const ACCESS_MASK granted = information.GrantedAccess;
    EXPECT_EQ(granted & FILE_READ_DATA, static_cast<ACCESS_MASK>(FILE_READ_DATA)) << std::hex << granted;
    // Clears the three expected rights and wants nothing left. GENERIC_READ would leave
    // READ_CONTROL and FILE_READ_EA here.
    EXPECT_EQ(granted & ~static_cast<ACCESS_MASK>(FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE), 0u)
        << "READ_CONTROL, FILE_READ_EA or more asked for: " << std::hex << granted;
    // Shows that the narrow rights are enough for the steps after the open: locking, asking the
    // size and reading.
    IniFile loaded;
    EXPECT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.Section(L"s").GetString(L"a", L""), L"1");
}

// A reader that holds an exclusive lock and never lets it go keeps the file from being read, never the
// caller waiting: Load fails with ERROR_LOCK_VIOLATION once its bound has passed, not before, and says so.
// Its bound of 30 s is shortened to 1 s here, and Load is seen asking for the 30 s.
TEST_F(IniFileTest, LockHeldForGoodFailsTheLoadAfterTheBound) {
    using std::chrono::milliseconds;
    constexpr milliseconds bound(1000);
    log::set_file((folder_.path() / L"wsc.log").wstring(), 4194304, 0, 1);
    const std::wstring path = write("held.ini", "[s]\na=1\n");
    const sysutil::unique_file_handle holder(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    OVERLAPPED range{};
    ASSERT_TRUE(LockFileEx(holder.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range));

    const detail::lock_wait_override shortened(static_cast<DWORD>(bound.count()));
    struct outcome {
        bool loaded;
        DWORD error;
        milliseconds waited;
    };
    IniFile file;
    auto loading = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = file.Load(path);
        const DWORD error = GetLastError();
        return outcome{loaded, error,
                       std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start)};
    });
    // A Load still waiting a second after its bound is let go by the lock's release, so that it fails here
    // rather than by the test's timeout.
    if (loading.wait_for(bound + milliseconds(1000)) == std::future_status::timeout) {
        ADD_FAILURE() << "Load still waits a second after its bound";
        UnlockFileEx(holder.get(), 0, 1, 0, &range);
    }
    const outcome result = loading.get();
    EXPECT_FALSE(result.loaded);
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_GE(result.waited, bound - milliseconds(10)) << "gave up before its bound";
    EXPECT_LT(result.waited, bound + milliseconds(1000));
    EXPECT_EQ(shortened.requested_ms(), 30000u) << "Load's own bound";
    EXPECT_EQ(dump(file), "");
    const std::string wanted = "stayed locked by another process for 1000 ms: not read";
    EXPECT_TRUE(wsc_test::log_contains(wsc_test::log_entries(folder_.path() / L"wsc.log"), wanted));
}

// Above 64 MiB a file is refused before anything is read, as a file of 4 GiB is; 64 MiB itself is read.
TEST_F(IniFileTest, FilesAboveTheSizeLimitAreRefused) {
    // Uses EXPECT because ASSERT returns without a value, which a lambda returning a path cannot
    // do. The handle closes on return, so the exclusive open does not block the read that follows.
    const auto sized = [&](const char* name, LONGLONG size) {
        // A hole on the Unix side: it costs no disk.
        const std::wstring path = (folder_.path() / name).wstring();
        sysutil::unique_file_handle handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(handle) << GetLastError();
        LARGE_INTEGER end;
        end.QuadPart = size;
        EXPECT_TRUE(SetFilePointerEx(handle.get(), end, nullptr, FILE_BEGIN));
        EXPECT_TRUE(SetEndOfFile(handle.get())) << GetLastError();
        return path;
    };
    std::vector<unsigned char> bytes;
    // 67108865 bytes, one over the limit. A wait of 0 still makes one attempt at the lock, as the
    // deadline is looked at only after a refusal.
    EXPECT_FALSE(detail::read_locked_file(sized("above.ini", (64LL << 20) + 1), bytes, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(detail::read_locked_file(sized("limit.ini", 64LL << 20), bytes, 0)) << GetLastError();
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(64) << 20);
}

TEST_F(IniFileTest, ReadIniInt) {
    const std::wstring path = write("config.ini", utf16(L"[Languages]\r\nEngine=1031\r\n", false));
    SetLastError(777);
    EXPECT_EQ(ReadIniInt(path, L"languages", L"engine", 1033), 1031);
    EXPECT_EQ(GetLastError(), 0u);
    // A missing section is looked up as an empty one, so it ends like a missing key: the default
    // and error 3.
    EXPECT_EQ(ReadIniInt(path, L"Other", L"Engine", 1033), 1033);
    EXPECT_EQ(GetLastError(), 3u);
    // Here Load fails, and its own error reaches the caller along with the default.
    EXPECT_EQ(ReadIniInt((folder_.path() / "none.ini").wstring(), L"Languages", L"Engine", 1033), 1033);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// n separators give n + 1 pieces, so an empty text is one empty piece. The second argument is a
// set of single characters, and an empty set leaves the text whole.
TEST(SplitStringTest, KeepsEmptyPieces) {
    using pieces = std::vector<std::wstring>;
    EXPECT_EQ(SplitString(L"a,,b", L","), (pieces{L"a", L"", L"b"}));
    EXPECT_EQ(SplitString(L"", L","), (pieces{L""}));
    EXPECT_EQ(SplitString(L",", L","), (pieces{L"", L""}));
    EXPECT_EQ(SplitString(L"a;b,c", L",;"), (pieces{L"a", L"b", L"c"}));
    EXPECT_EQ(SplitString(L"abc", L""), (pieces{L"abc"}));
}

}  // namespace
}  // namespace ksn::setupkit
