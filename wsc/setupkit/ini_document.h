#pragma once
// The storage of a parsed INI document behind IniFile and IniSection (ini_file.h), shared by the parser
// (ini_document.cpp) and the sections' look-ups (ini_file.cpp) only.

#include "setupkit/ini_file.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace ksn::setupkit::detail {

// A code unit as names compare it: 'A'..'Z' folded to lower case, every unit as a 16-bit value.
inline std::uint16_t folded_unit(wchar_t c) {
    return static_cast<std::uint16_t>(c >= L'A' && c <= L'Z' ? c + 32 : c);
}

struct ini_document {
    // The decoded file: the parsed names, keys and values are slices of it. It is never changed after the
    // parse, and the document itself never moves, so the slices stay valid.
    std::wstring text;
    // Names of the sections that look-ups made after the parse (no slice of the text names them).
    std::deque<std::wstring> made_names;
    // Every section below the root, in the order they were made; a deque keeps each where it is.
    std::deque<IniSection> sections;
    // The keys of every section, section by section; each section's sorted and without repeats.
    std::vector<ini_value> values;

    IniSection& make_section() { return sections.emplace_back(*this); }
    // Fills the document, with `root` as its root, from `text`: the sections with their sorted children,
    // and `values` with each section's keys.
    void parse(IniSection& root);
};

}  // namespace ksn::setupkit::detail
