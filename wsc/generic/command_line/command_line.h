#pragma once
// A process command line in the Windows manner: program, options (/key or /key:value, keys compared
// without regard to case) and arguments. Parses text and writes it back.

#include "ksn/generic/strings/nocase.h"

#include <map>
#include <string>
#include <vector>

namespace ksn {

class command_line {
public:
    using option_map = std::map<std::wstring, std::wstring, nocase_less>;

    command_line() = default;
    explicit command_line(const std::wstring& text) { parse(text); }

    // Replaces program, options and arguments from the text. Never fails.
    void parse(const std::wstring& text);

    bool has(const std::wstring& key) const { return options.find(key) != options.end(); }
    // The option's value; the empty text for an absent key (which is not inserted).
    const std::wstring& value(const std::wstring& key) const;
    // The option's value for assignment; an absent key is inserted with an empty value.
    std::wstring& option(const std::wstring& key) { return options[key]; }
    void clear();

    // Options in key order, then arguments, written so that parsing the text gives them back.
    std::wstring options_text() const;
    // The program in double quotes, then options_text.
    std::wstring to_string() const;

    std::wstring program;
    option_map options;
    std::vector<std::wstring> arguments;
};

}  // namespace ksn
