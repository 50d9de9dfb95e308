/*
 * Formats log messages from printf arguments and joins them with a time, process and thread
 * heading into a finished line. Both formatters measure first, then write into a buffer of that
 * size; the wide one converts its result to UTF-8 afterwards.
 */
#include "entry_text.h"

#include <windows.h>

#include <cstdio>

namespace ksn::log {

std::string format_text(const char* format, va_list arguments) {
    if (!format)
        return {};
    va_list counting;
    // Measuring uses up a va_list, so it runs on a copy and leaves `arguments` for the real pass.
    va_copy(counting, arguments);
    // msvcrt's own formatters keep Microsoft semantics, which callers of the log rely on.
    const int length = _vscprintf(format, counting);
    va_end(counting);
    if (length <= 0)
        return {};
    // One extra character holds the terminator and is cut off below: "%d" with 42 measures 2,
    // allocates 3 and returns 2.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int written = _vsnprintf(text.data(), text.size(), format, arguments);
    if (written < 0)
        return {};
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::string format_text(const wchar_t* format, va_list arguments) {
    if (!format)
        return {};
    va_list counting;
    va_copy(counting, arguments);
    const int length = _vscwprintf(format, counting);
    va_end(counting);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    const int written = _vsnwprintf(wide.data(), wide.size(), format, arguments);
    if (written <= 0)
        return {};
    // The explicit length keeps the terminator out of the converted size.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), written, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), written, text.data(), size, nullptr, nullptr);
    return text;
}

std::string entry_line(std::int32_t level, const char* facility, const std::string& message) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // A very long facility is cut to fit; the message is appended separately and keeps its full
    // length.
    char head[96];
    std::snprintf(head, sizeof(head),
                  "%04u-%02u-%02u %02u:%02u:%02u.%03u p%lu t%lu L%ld %s: ", static_cast<unsigned>(now.wYear),
                  static_cast<unsigned>(now.wMonth), static_cast<unsigned>(now.wDay),
                  static_cast<unsigned>(now.wHour), static_cast<unsigned>(now.wMinute),
                  static_cast<unsigned>(now.wSecond), static_cast<unsigned>(now.wMilliseconds),
                  GetCurrentProcessId(), GetCurrentThreadId(), static_cast<long>(level),
                  facility ? facility : "");
    std::string line = head;
    line.reserve(line.size() + message.size() + 2);
    // CR and LF are replaced one for one, so a CR LF pair becomes two spaces. UTF-8 text is
    // unharmed, as its multi-byte characters contain neither byte.
    for (const char c : message)
        line += (c == '\r' || c == '\n') ? ' ' : c;
    line += "\r\n";
    return line;
}

}  // namespace ksn::log
