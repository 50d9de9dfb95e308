/*
 * Turns a command line into checked values, or refuses it with one reason. The text is cut into
 * words first; the leading word is skipped as the program, and the rest are read in pairs of
 * option name and value. Each value is converted as its option requires, and the first failure
 * ends the parse, so the reason names a single problem. Missing options are looked for last, once
 * the pairs have all been accepted.
 */
#include "dumper_arguments.h"

#include <vector>

namespace dumper {

namespace {

// Only blanks and tabs separate words; a line break counts as ordinary text.
bool is_space(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Splits into words: a word that starts with a double quote runs to the next one (quotes removed);
// any other runs to the next blank. An unterminated quote makes the whole line malformed.
std::optional<std::vector<std::wstring_view>> split_words(std::wstring_view text) {
    // The words are views into `text`, so they are valid only as long as the caller's buffer.
    std::vector<std::wstring_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        if (is_space(text[at])) {
            ++at;
            continue;
        }
        if (text[at] == L'"') {
            const std::size_t end = text.find(L'"', at + 1);
            if (end == std::wstring_view::npos)
                return std::nullopt;
            // Two quotes in a row give an empty word, not no word, which keeps names and values
            // paired when a value is empty.
            words.push_back(text.substr(at + 1, end - at - 1));
            at = end + 1;
            if (at < text.size() && !is_space(text[at]))
                return std::nullopt;  // text glued to a closing quote
        } else {
            std::size_t end = at;
            while (end < text.size() && !is_space(text[end]) && text[end] != L'"')
                ++end;
            // A quote inside a bare word, as in a"b, is refused instead of being kept as text.
            if (end < text.size() && text[end] == L'"')
                return std::nullopt;
            words.push_back(text.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

std::optional<std::uint32_t> parse_number(std::wstring_view text, unsigned base) {
    // A lone "0x" keeps its prefix and is then refused at the 'x'.
    if (base == 16 && text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
        text.remove_prefix(2);
    // Ten characters fit the largest value, 4294967295. Leading zeros count towards the limit, a
    // removed 0x does not.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t c : text) {
        unsigned digit;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<unsigned>(c - L'0');
        else if (base == 16 && c >= L'a' && c <= L'f')
            digit = static_cast<unsigned>(c - L'a' + 10);
        else if (base == 16 && c >= L'A' && c <= L'F')
            digit = static_cast<unsigned>(c - L'A' + 10);
        else
            return std::nullopt;
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Tested after each digit, so the 64-bit value cannot wrap: 4294967296 passes the length
        // check and is refused at its last digit.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<bool> parse_flag(std::wstring_view text) {
    if (text == L"0")
        return false;
    if (text == L"1")
        return true;
    return std::nullopt;
}

std::optional<arguments> refuse(std::string* problem, std::string text) {
    if (problem)
        *problem = std::move(text);
    return std::nullopt;
}

// Keeps problem texts printable ASCII: a control or non-ASCII character from the command line
// becomes '?'.
std::string narrow(std::wstring_view text) {
    std::string out;
    for (const wchar_t c : text)
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

std::optional<arguments> parse_arguments(std::wstring_view command_line, std::string* problem) {
    const auto words = split_words(command_line);
    if (!words)
        return refuse(problem, "unbalanced double quote");
    if (words->empty())
        return refuse(problem, "empty command line");

    // The order must match `names`, since the index found there is used as the option; `count`
    // stays last because it sizes both arrays.
    enum option { pid, exception_ptr, thread_id, dump_level, handle_data, dump_file, comment, count };
    static constexpr std::wstring_view names[count] = {L"--pid",        L"--exception_ptr", L"--thread_id",
                                                       L"--dump_level", L"--handle_data",   L"--dump_file",
                                                       L"--comment"};
    bool seen[count] = {};
    arguments result;
    // The word after a name is its value whatever it looks like: "--comment --pid" makes the
    // comment "--pid".
    for (std::size_t i = 1; i < words->size(); i += 2) {
        const std::wstring_view name = (*words)[i];
        int which = -1;
        for (int n = 0; n < count; ++n)
            if (name == names[n])
                which = n;
        if (which < 0)
            return refuse(problem, "unknown option '" + narrow(name) + "'");
        if (seen[which])
            return refuse(problem, "option " + narrow(name) + " given twice");
        if (i + 1 >= words->size())
            return refuse(problem, "option " + narrow(name) + " has no value");
        seen[which] = true;
        const std::wstring_view value = (*words)[i + 1];
        std::optional<std::uint32_t> number;
        std::optional<bool> flag;
        switch (which) {
            case pid:
            case thread_id:
                number = parse_number(value, 10);
                // Zero is refused for both ids, while the exception address below accepts it.
                if (!number || *number == 0)
                    return refuse(problem, narrow(name) + " needs a non-zero decimal number");
                (which == pid ? result.process_id : result.thread_id) = *number;
                break;
            case exception_ptr:
                number = parse_number(value, 16);
                if (!number)
                    return refuse(problem, "--exception_ptr needs a hexadecimal address");
                result.exception_pointers = *number;
                break;
            case dump_level:
            case handle_data:
                flag = parse_flag(value);
                if (!flag)
                    return refuse(problem, narrow(name) + " needs 0 or 1");
                (which == dump_level ? result.full_memory : result.handle_data) = *flag;
                break;
            case dump_file:
                if (value.empty())
                    return refuse(problem, "--dump_file needs a path");
                // Copied into the result's own string, so the result does not depend on the
                // command line's buffer.
                result.dump_file = value;
                break;
            case comment:
                result.comment = value;
                break;
        }
    }
    // The first missing option in the order of `names` is reported, so a line with only the
    // program names --pid.
    for (int n = 0; n < count; ++n)
        if (!seen[n])
            return refuse(problem, "option " + narrow(names[n]) + " is missing");
    return result;
}

}  // namespace dumper
