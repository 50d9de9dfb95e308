/*
 * Parses a path from left to right with one index, at, which read_name moves past a class or key
 * name. What follows must match exactly, so a leftover or absent character rejects the whole path.
 * Names are not checked against known classes or keys here.
 */
#include "object_path.h"

namespace seccenter {

namespace {

bool name_character(wchar_t c, bool first) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_' ||
           (!first && c >= L'0' && c <= L'9');
}

// A WMI name (letters, digits and underscores, not beginning with a digit) from `at`; empty when none.
std::wstring read_name(const std::wstring& text, std::size_t& at) {
    const std::size_t start = at;
    // at == start marks the first character, so Ab2 is read whole, while 2Ab gives an empty name
    // and leaves at unmoved.
    while (at < text.size() && name_character(text[at], at == start))
        ++at;
    return text.substr(start, at - start);
}

}  // namespace

std::optional<object_path> parse_object_path(const std::wstring& text) {
    object_path path;
    std::size_t at = 0;
    path.class_name = read_name(text, at);
    if (path.class_name.empty())
        return std::nullopt;
    if (at == text.size())
        return path;
    if (text[at] == L'.') {
        ++at;
        path.key_name = read_name(text, at);
        if (path.key_name.empty())
            return std::nullopt;
    }
    if (at == text.size() || text[at] != L'=')
        return std::nullopt;
    ++at;
    if (at == text.size() || text[at] != L'"')
        return std::nullopt;
    ++at;
    for (;;) {
        if (at == text.size())
            return std::nullopt;  // the closing quote is missing
        const wchar_t c = text[at++];
        if (c == L'"')
            break;
        if (c == L'\\') {
            if (at == text.size() || (text[at] != L'"' && text[at] != L'\\'))
                return std::nullopt;
            path.key_value += text[at++];
            continue;
        }
        path.key_value += c;
    }
    if (at != text.size())
        return std::nullopt;
    // Set last, so a bare class keeps false, while C="" gives true with an empty value.
    path.has_key = true;
    return path;
}

}  // namespace seccenter
