// The command line parser and writer. Any text parses; a command line written back and parsed again gives
// the same program, options and arguments, for every command line the writer can express: a program
// without double quotes, option keys without colons, arguments that do not begin with a slash, no zero
// units (the text ends there).
#include "entry/command_line.h"

#include "fuzz_text.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

std::wstring without(std::wstring text, const std::wstring& units) {
    std::erase_if(text, [&](wchar_t c) { return units.find(c) != std::wstring::npos; });
    return text;
}

std::wstring describe(const ksn::command_line& line) {
    std::wstring text = L"program [" + line.program + L"]";
    for (const auto& [key, value] : line.options)
        text += L" option [" + key + L"]=[" + value + L"]";
    for (const auto& argument : line.arguments)
        text += L" argument [" + argument + L"]";
    return text;
}

// Parses `written` and compares with `expected`.
void check_round_trip(const ksn::command_line& expected, const std::wstring& written) {
    const ksn::command_line parsed(written);
    const bool same = parsed.program == expected.program &&
                      parsed.options.size() == expected.options.size() &&
                      std::equal(parsed.options.begin(), parsed.options.end(), expected.options.begin()) &&
                      parsed.arguments == expected.arguments;
    if (!same)
        fuzz::property_failed("written back and parsed again", describe(expected) + L" | text [" + written +
                                                                   L"] | parsed " + describe(parsed));
}

void check_parsed(const ksn::command_line& line) {
    for (const auto& argument : line.arguments) {
        if (argument.empty())
            fuzz::property_failed("an empty argument after parsing", describe(line));
    }
}

// Within what the writer can express: writing back gives the content again.
void check_written(const ksn::command_line& line) {
    if (!line.program.empty())
        check_round_trip(line, line.to_string());
    // Options and arguments alone, after an empty program (a leading delimiter).
    ksn::command_line rest = line;
    rest.program.clear();
    check_round_trip(rest, L" " + line.options_text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    FuzzedDataProvider input(data + 1, size - 1);
    if (data[0] & 1) {
        // Any text: parse it, then write back what the writer can express.
        ksn::command_line line(fuzz::units_of(data + 1, size - 1));
        check_parsed(line);
        line.program = without(line.program, std::wstring(L"\"", 1));
        check_written(line);
        return 0;
    }
    // A command line built as the builders do: a program, options set one by one, arguments.
    ksn::command_line line;
    const std::wstring zero(1, L'\0');
    line.program = without(fuzz::take_units(input, 64, 0xFFFF), zero + L"\"");
    while (input.remaining_bytes() > 0) {
        const bool is_option = input.ConsumeBool();
        if (is_option) {
            const std::wstring key = without(fuzz::take_units(input, 16, 0xFFFF), zero + L":");
            line.option(key) = without(fuzz::take_units(input, 32, 0xFFFF), zero);
        } else {
            const std::wstring argument = without(fuzz::take_units(input, 32, 0xFFFF), zero);
            if (!argument.empty() && argument.front() != L'/')
                line.arguments.push_back(argument);
        }
    }
    check_written(line);
    return 0;
}
