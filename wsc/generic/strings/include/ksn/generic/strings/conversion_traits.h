#pragma once
// UTF-8 <-> UTF-16 text conversions (code page 65001).

#include <cstddef>
#include <string>
#include <string_view>

namespace ksn::generic::strings {

// A null text with a non-zero length, or a length of 2^31 - 1 or more, raises `fatal`
// "to_wide<char> invalid arguments"; a failed conversion raises `error` with the system error code and
// "to_wide<char>::MultiByteToWideChar". A length of 0 gives the empty text.
std::wstring to_wide(const char* text, std::size_t length);
inline std::wstring to_wide(std::string_view text) {
    return to_wide(text.data(), text.size());
}

// The reverse, with "to_narrow<wchar_t> invalid arguments" and "to_narrow<wchar_t>::WideCharToMultiByte".
std::string to_narrow(const wchar_t* text, std::size_t length);
inline std::string to_narrow(std::wstring_view text) {
    return to_narrow(text.data(), text.size());
}

}  // namespace ksn::generic::strings
