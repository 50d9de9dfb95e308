#include "generic/command_line/command_line.h"

namespace ksn {

namespace {

bool is_delimiter(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::vector<std::wstring> split_words(const std::wstring& text) {
    std::vector<std::wstring> words;
    bool inside_quotes = false;
    const auto append = [&](wchar_t c) {
        if (words.empty())
            words.emplace_back();
        words.back().push_back(c);
    };
    for (std::size_t i = 0; i < text.size() && text[i] != L'\0';) {
        const wchar_t c = text[i];
        if (!inside_quotes && is_delimiter(c)) {
            while (i < text.size() && is_delimiter(text[i]))
                ++i;
            // The run ends the current word, which at the very start is an empty one: a text that begins
            // with delimiters has an empty program.
            if (words.empty())
                words.emplace_back();
            words.emplace_back();
            continue;
        }
        if (c == L'"') {
            if (i + 1 < text.size() && text[i + 1] == L'"') {
                // Two quotes stand for one literal quote, inside or outside quotes.
                append(L'"');
                i += 2;
                continue;
            }
            inside_quotes = !inside_quotes;
            ++i;
            continue;
        }
        append(c);
        ++i;
    }
    return words;
}

bool needs_quotes(const std::wstring& text) {
    // Every delimiter counts, not only the space: the text is parsed again by the elevated copy and the
    // setup launcher, and an unquoted tab would split a value into extra options.
    return text.find_first_of(L" \t\r\n\"") != std::wstring::npos;
}

void append_doubling_quotes(std::wstring& out, const std::wstring& text) {
    for (const wchar_t c : text) {
        if (c == L'"')
            out.push_back(L'"');
        out.push_back(c);
    }
}

}  // namespace

void command_line::parse(const std::wstring& text) {
    clear();
    std::vector<std::wstring> words = split_words(text);
    if (words.empty())
        return;
    program = std::move(words.front());
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::wstring& word = words[i];
        if (word.empty())
            continue;
        if (word.front() != L'/') {
            arguments.push_back(word);
            continue;
        }
        const std::size_t colon = word.find(L':');
        if (colon == std::wstring::npos) {
            option(word.substr(1)).clear();
        } else {
            option(word.substr(1, colon - 1)) = word.substr(colon + 1);
        }
    }
}

const std::wstring& command_line::value(const std::wstring& key) const {
    static const std::wstring empty;
    const auto found = options.find(key);
    return found == options.end() ? empty : found->second;
}

void command_line::clear() {
    program.clear();
    options.clear();
    arguments.clear();
}

std::wstring command_line::options_text() const {
    std::wstring text;
    for (const auto& [key, value] : options) {
        if (!text.empty())
            text.push_back(L' ');
        const bool quoted = needs_quotes(key) || needs_quotes(value);
        if (quoted)
            text.push_back(L'"');
        text.push_back(L'/');
        if (quoted) {
            append_doubling_quotes(text, key);
        } else {
            text += key;
        }
        if (!value.empty()) {
            text.push_back(L':');
            append_doubling_quotes(text, value);
        }
        if (quoted)
            text.push_back(L'"');
    }
    for (const auto& argument : arguments) {
        if (!text.empty())
            text.push_back(L' ');
        // An argument of double quotes alone goes without the enclosing pair: """" would read back as two
        // literal quotes (two pairs), not as one quote inside quotes. Doubled quotes need no enclosing.
        const bool quotes_only = !argument.empty() && argument.find_first_not_of(L'"') == std::wstring::npos;
        if (!quotes_only)
            text.push_back(L'"');
        append_doubling_quotes(text, argument);
        if (!quotes_only)
            text.push_back(L'"');
    }
    return text;
}

std::wstring command_line::to_string() const {
    std::wstring text;
    if (!program.empty()) {
        text.push_back(L'"');
        text += program;
        text.push_back(L'"');
    }
    const std::wstring options_part = options_text();
    if (!options_part.empty()) {
        if (!program.empty())
            text.push_back(L' ');
        text += options_part;
    }
    return text;
}

}  // namespace ksn
