// The message builders of the library's exceptions for builds outside Windows. The Windows build's
// (framework/exceptions.cpp) formats with msvcrt's Microsoft semantics; here the C library formats, which
// serves the fixed messages the setup kit's core raises.
#include "framework/exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace ksn::exceptions {

namespace detail {

std::string format_message(const char* format, ...) {
    if (!format)
        return {};
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string format_message(const wchar_t* format, ...) {
    if (!format)
        return {};
    std::vector<wchar_t> wide(1024);
    va_list args;
    va_start(args, format);
    const int written = std::vswprintf(wide.data(), wide.size(), format, args);
    va_end(args);
    if (written <= 0)
        return {};
    std::string text;
    for (int i = 0; i < written; ++i)
        text += wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
    return text;
}

}  // namespace detail

void raise_nested(const char* operation) {
    std::throw_with_nested(error("%s", operation));
}

}  // namespace ksn::exceptions
