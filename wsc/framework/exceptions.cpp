/*
 * Builds exception messages from printf-style formats and derives one exception from another.
 * Where the C run time does the formatting, the text is measured first, then written into a string
 * of exactly that size; wide text is then converted to UTF-8. A formatting or conversion call that
 * fails gives an empty message.
 */
#include "framework/exceptions.h"

#include "framework/narrow_format.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace ksn::exceptions {

namespace detail {

std::string format_message(const char* format, ...) {
    if (!format)
        return {};
    va_list args;
    va_start(args, format);
    std::optional<std::string> utf8 = format_with_utf8_wide_strings(format, args);
    va_end(args);
    if (utf8)
        return std::move(*utf8);
    // A va_list already walked by a callee cannot be reused, so each pass starts it anew.
    va_start(args, format);
    // _vscprintf and _vsnprintf are msvcrt's own: they keep Microsoft semantics under
    // __USE_MINGW_ANSI_STDIO, which redirects only the standard names.
    const int length = _vscprintf(format, args);
    va_end(args);
    if (length <= 0)
        return {};
    // No room for a terminator is needed: "%d" with 42 measures 2, and _vsnprintf with a limit of
    // 2 writes both digits and returns 2.
    std::string text(static_cast<std::size_t>(length), '\0');
    va_start(args, format);
    const int written = _vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (written < 0)
        return {};
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::string format_message(const wchar_t* format, ...) {
    if (!format)
        return {};
    va_list args;
    va_start(args, format);
    const int length = _vscwprintf(format, args);
    va_end(args);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    va_start(args, format);
    const int written = _vsnwprintf(wide.data(), wide.size(), format, args);
    va_end(args);
    if (written <= 0)
        return {};

    // Converted here rather than through to_narrow: a failing conversion must give an empty message,
    // not a second exception.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), written, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    const int converted =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), written, text.data(), size, nullptr, nullptr);
    if (converted <= 0)
        return {};
    text.resize(static_cast<std::size_t>(converted));
    return text;
}

}  // namespace detail

// Inside a handler this nests the exception being handled; outside one the nested pointer is null.
// The "%s" keeps percent signs in the text from being read as conversions.
void raise_nested(const char* operation) {
    std::throw_with_nested(error("%s", operation));
}

namespace {
class fatal_copy : public fatal {
public:
    explicit fatal_copy(const error& failure) : fatal(failure.raise_site(), failure.code(), failure.what()) {}
};
}  // namespace

// Only raise site, code and message carry over, not a nested exception. Returning by value slices
// fatal_copy to a plain fatal.
fatal to_fatal(const error& failure) {
    return fatal_copy(failure);
}

}  // namespace ksn::exceptions
