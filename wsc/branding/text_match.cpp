/*
 * Each test checks the sizes first, then hands same_nocase one count for both views, so neither is
 * read past its end.
 */
#include "branding/text_match.h"

#include "ksn/generic/strings/nocase.h"

#include <locale>

namespace ksn::branding {

namespace {

bool same_nocase(const wchar_t* a, const wchar_t* b, std::size_t count) {
    if (count == 0)
        return true;  // an empty view may carry a null pointer
    return nocase::compare(a, static_cast<std::ptrdiff_t>(count), b, static_cast<std::ptrdiff_t>(count),
                           static_cast<std::ptrdiff_t>(count), std::locale()) == 0;
}

}  // namespace

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && same_nocase(a.data(), b.data(), a.size());
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && same_nocase(text.data(), prefix.data(), prefix.size());
}

bool ContainsNoCase(std::wstring_view text, std::wstring_view part) {
    if (part.size() > text.size())
        return false;
    // The bound is inclusive so that a match at the very end counts: 5 units and a part of 3 try
    // offsets 0, 1 and 2. An empty part matches at offset 0, even in an empty text.
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (same_nocase(text.data() + at, part.data(), part.size()))
            return true;
    }
    return false;
}

}  // namespace ksn::branding
