// The examples of docs/relay.md, run as the document says: each row of its "Examples" table whose Windows
// version is this prefix's (WSC_DOC_WINDOWS) starts its command line in the program folder after the given
// control-tool commands, and must end with the row's exit code and write the row's log entry. So the
// reference follows the product: a change of either shows here.
#include "support/log_file.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using wsc_test::run_process;

const wchar_t* const program_folder = L"C:\\Program Files\\Orvik Software\\Orvik\\";
const wchar_t* const log_file = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";
// Stands for any text in a documented log line.
const std::string any_text = "\xE2\x80\xA6";

struct example {
    std::string windows;
    std::vector<std::string> given;  // command lines run first, in order
    std::string command_line;
    std::string exit_code;
    std::string log_line;
};

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // the examples are ASCII
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The code spans of a table cell, in order: `a`, `b`.
std::vector<std::string> code_spans(const std::string& cell) {
    std::vector<std::string> spans;
    for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
        const std::size_t close = cell.find('`', open + 1);
        if (close == std::string::npos)
            break;
        spans.push_back(cell.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return spans;
}

std::string first_span(const std::string& cell) {
    const auto spans = code_spans(cell);
    return spans.empty() ? std::string() : spans.front();
}

// The cells of a table row "| a | b |" (no cell holds a bar).
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> result;
    std::istringstream parts(row.substr(1));
    for (std::string cell; std::getline(parts, cell, '|');)
        result.push_back(trimmed(cell));
    if (!result.empty() && result.back().empty())
        result.pop_back();
    return result;
}

// The rows of the "## Examples" table, below its header and separator lines.
std::vector<example> documented_examples() {
    std::ifstream in(WSC_DOC_FILE, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << WSC_DOC_FILE;
    std::vector<example> examples;
    bool in_section = false;
    int table_line = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("## ", 0) == 0) {
            in_section = line == "## Examples";
            continue;
        }
        if (!in_section || line.rfind("|", 0) != 0)
            continue;
        if (++table_line <= 2)
            continue;
        const auto row = cells(line);
        EXPECT_EQ(row.size(), 5u) << "not a row of five cells: " << line;
        if (row.size() != 5)
            continue;
        examples.push_back(
            {row[0], code_spans(row[1]), first_span(row[2]), first_span(row[3]), first_span(row[4])});
    }
    return examples;
}

// Whether `entry` is `pattern`, where each "…" of the pattern stands for any text.
bool matches(const std::string& entry, const std::string& pattern) {
    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t at = pattern.find(any_text, start);
        pieces.push_back(pattern.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + any_text.size();
    }
    if (pieces.size() == 1)
        return entry == pattern;
    if (entry.rfind(pieces.front(), 0) != 0)
        return false;
    std::size_t at = pieces.front().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        at = entry.find(pieces[i], at);
        if (at == std::string::npos)
            return false;
        at += pieces[i].size();
    }
    const std::string& last = pieces.back();
    return entry.size() >= at + last.size() &&
           entry.compare(entry.size() - last.size(), last.size(), last) == 0;
}

// "0", "-1", "1603" or "0x80070002" as the process's 32-bit exit code.
DWORD exit_code_of(const std::string& text) {
    return static_cast<DWORD>(std::strtoll(text.c_str(), nullptr, 0));
}

std::wstring system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length) + L"\\";
}

// Runs a command line as the document writes it: its first word names a program of the system folder (the
// control tools) or of the program folder.
wsc_test::process_result run(const std::string& command_line) {
    const std::string program = command_line.substr(0, command_line.find(' '));
    const std::wstring image = wide(program.find('.') == std::string::npos ? program + ".exe" : program);
    const std::wstring in_system_folder = system_folder() + image;
    const std::wstring path = GetFileAttributesW(in_system_folder.c_str()) != INVALID_FILE_ATTRIBUTES
                                  ? in_system_folder
                                  : program_folder + image;
    return run_process(path, wide(command_line), {}, 180000);
}

void reset_standins() {
    for (const char* reset : {"wscctl reset", "suitectl reset", "setupctl reset"}) {
        const auto result = run(reset);
        ASSERT_EQ(result.exit_code, 0u) << reset << ": " << result.output;
    }
    std::error_code ignored;
    std::filesystem::remove(log_file, ignored);
}

TEST(RelayDocTest, EveryExampleEndsAndLogsAsDocumented) {
    std::vector<example> examples;
    for (const example& candidate : documented_examples()) {
        if (candidate.windows == WSC_DOC_WINDOWS)
            examples.push_back(candidate);
    }
    ASSERT_FALSE(examples.empty()) << "no example for Windows " << WSC_DOC_WINDOWS << " in " << WSC_DOC_FILE;

    for (const example& row : examples) {
        SCOPED_TRACE(row.command_line);
        ASSERT_FALSE(row.command_line.empty());
        ASSERT_FALSE(row.exit_code.empty());
        ASSERT_NO_FATAL_FAILURE(reset_standins());
        for (const std::string& given : row.given) {
            const auto result = run(given);
            ASSERT_EQ(result.exit_code, 0u) << given << ": " << result.output;
        }

        const auto result = run(row.command_line);
        EXPECT_EQ(result.exit_code, exit_code_of(row.exit_code))
            << "documented " << row.exit_code << ", ended with " << static_cast<int>(result.exit_code);

        const auto entries = wsc_test::log_entries(log_file);
        bool logged = false;
        for (const std::string& entry : entries)
            logged = logged || matches(entry, row.log_line);
        EXPECT_TRUE(logged) << "documented log line: " << row.log_line
                            << "\nthe log: " << testing::PrintToString(entries);
    }
}

}  // namespace
