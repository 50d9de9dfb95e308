#pragma once
// The text of log entries. An entry is one line:
//   2026-12-18 10:47:05.123 p1234 t5678 L4 wsc: message
// local time with milliseconds, process id, thread id, level, facility, message. Line breaks inside a
// message become spaces, so that an entry is always one line.

#include <cstdarg>
#include <cstdint>
#include <string>

namespace ksn::log {

// Microsoft printf semantics; the wide form answers UTF-8. A format that cannot be formatted gives "".
std::string format_text(const char* format, va_list arguments);
std::string format_text(const wchar_t* format, va_list arguments);

// The whole line, with its CR LF.
std::string entry_line(std::int32_t level, const char* facility, const std::string& message);

}  // namespace ksn::log
