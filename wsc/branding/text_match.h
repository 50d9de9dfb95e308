#pragma once
// Case-insensitive text tests of brand resolution: the lower-case mapping of the process's global locale,
// which under the default locale folds only 'A'..'Z'.

#include <string_view>

namespace ksn::branding {

bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
// Whether `text` begins with `prefix` (an empty prefix begins every text).
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);
bool ContainsNoCase(std::wstring_view text, std::wstring_view part);

}  // namespace ksn::branding
