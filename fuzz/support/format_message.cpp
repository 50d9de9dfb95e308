// The library's message formatter for the native build. The library's own uses the Microsoft C runtime
// (wide %s is a wide string); here the C library formats, with the same narrow result for the formats
// the parsers pass (%s of narrow texts, numbers).
#include "framework/exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace ksn::exceptions::detail {

std::string format_message(const char* format, ...) {
    if (!format)
        return {};
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

// Only ASCII formats reach it from the parsers; other units become '?'.
std::string format_message(const wchar_t* format, ...) {
    if (!format)
        return {};
    std::vector<wchar_t> wide(4096);
    va_list args;
    va_start(args, format);
    const int length = std::vswprintf(wide.data(), wide.size(), format, args);
    va_end(args);
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?');
    return text;
}

}  // namespace ksn::exceptions::detail
