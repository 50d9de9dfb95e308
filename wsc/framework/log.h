#pragma once
// Writing to the product's log through the log module (log.dll). Logging never fails an operation:
// when the module or a logger cannot be had, the entry is dropped.

#include <cstdint>
#include <exception>
#include <string>

namespace ksn::log {

// Levels: 0 details, 1 progress, 2 observed states, 3 warnings, 4 handled failures, 5 fatal failures.
void write(int level, const char* facility, const wchar_t* format, ...);
void write(int level, const char* facility, const char* format, ...);
// An exception entry: the message, then the exception's type, code and message and those it nests.
void write_exception(int level, const char* facility, const std::exception& failure, const char* format, ...);

// Short forms: wide text at level 1, narrow text at level 3 (facility "wsc").
void write(const std::wstring& text);
void write(const std::string& text);

// Points the logger at a file. Failing to get the log module raises; a missing logger does nothing.
void set_file(const std::wstring& path, std::uint32_t first, std::uint32_t second, std::uint32_t third);

}  // namespace ksn::log
