#pragma once
// A UTF-8 decoder as strict as MultiByteToWideChar with MB_ERR_INVALID_CHARS (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no truncated sequences or stray bytes), giving UTF-16 code units as
// the Windows build does, for builds outside Windows.

#include <cstddef>
#include <string>

namespace ksn::setupkit::native {

// False for invalid input; `text` then holds an unspecified part.
bool utf8_to_utf16(const char* bytes, std::size_t length, std::wstring& text);

}  // namespace ksn::setupkit::native
