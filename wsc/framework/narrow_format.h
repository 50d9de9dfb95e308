#pragma once
// Narrow printf formats whose wide-string arguments hold text outside ASCII. msvcrt's narrow formatter
// converts a %ls argument through the C locale, which either fails (the whole result is lost) or yields
// bytes of a code page; the library's narrow messages are UTF-8, as its wide ones are.

#include <cstdarg>
#include <optional>
#include <string>

namespace ksn::exceptions::detail {

// The text `format` gives with `arguments` under Microsoft semantics, except that every wide-string
// argument (%ls, %ws, %S) enters it as UTF-8. Answers nothing when no wide-string argument holds a
// character outside ASCII, so that the caller's ordinary formatter produces the very same bytes, and also
// when the format holds a conversion this formatter does not take (%n, %Z, %L...). `arguments` is read
// through a copy and stays usable.
std::optional<std::string> format_with_utf8_wide_strings(const char* format, va_list arguments);

}  // namespace ksn::exceptions::detail
