#pragma once
// The chores the stand-ins' control tools (wscctl, suitectl, setupctl) share: their errors and exit codes,
// picking a command by name and the journal command's options. Their commands and texts are their own.

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

using arguments = std::vector<std::wstring>;

// Bad arguments: the tool prints the message and its usage text and exits with 2.
class usage_error : public std::runtime_error {
public:
    explicit usage_error(std::wstring message) : std::runtime_error("usage"), message_(std::move(message)) {}
    const std::wstring& message() const { return message_; }

private:
    std::wstring message_;
};

// A failed command: the tool prints the message and exits with 1.
class command_error : public std::runtime_error {
public:
    explicit command_error(std::wstring message)
        : std::runtime_error("failed"), message_(std::move(message)) {}
    const std::wstring& message() const { return message_; }

private:
    std::wstring message_;
};

// Case-insensitive equality of words, folding only A to Z. Standard C++ alone, so that the tools'
// argument readers build outside Windows too.
inline bool same_word(const std::wstring& a, const wchar_t* b) {
    const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; };
    std::size_t i = 0;
    for (; i < a.size() && b[i] != L'\0'; ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return i == a.size() && b[i] == L'\0';
}

struct command {
    const wchar_t* name;
    int (*run)(const arguments& args);  // the arguments after the name; answers the exit code
};
// Runs the command named by the first argument (in any letter case) with the rest; "help", "--help" and
// "/?" alone print the usage text. Raises usage_error for a missing or unknown command.
int run_command(const arguments& args, std::span<const command> commands, const wchar_t* usage_text);

// The options of "journal [--json | --clear]".
struct journal_options {
    bool json = false;
    bool clear = false;
};
journal_options read_journal_options(const arguments& args);

// Whether "--help" or "-h" is among the arguments.
bool asks_for_help(const arguments& args);

// The whole of a tool's wmain: prints the usage text when asked for help (exit code 0, nothing else done),
// otherwise runs it with the arguments after the program name and turns what it raises into "TOOL: MESSAGE"
// on standard error and the exit code (2 with the usage text for bad arguments).
int control_tool_main(const wchar_t* tool, const wchar_t* usage_text, int argc, wchar_t** argv,
                      int (*run)(const arguments& args)) noexcept;

}  // namespace standin
