#pragma once
// Writing to the product's log through the log module (log.dll). Logging never fails an operation:
// when the module or a logger cannot be had, the entry is dropped. Formats follow Microsoft printf
// semantics (in a wide format %s is a wide string).

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

namespace ksn::log {

// Levels: 0 details, 1 progress, 2 observed states, 3 warnings, 4 handled failures, 5 fatal failures.
// Facility: the writing component, at most 11 characters ("wsc", "crashguard", "branding").
void write(int level, const char* facility, const wchar_t* format, ...) noexcept;
void write(int level, const char* facility, const char* format, ...) noexcept;
// An exception entry: the message, then the exception's type, code and message and those it nests.
void write_exception(int level, const char* facility, const std::exception& failure, const char* format,
                     ...) noexcept;

// Short forms: wide text at level 1, narrow text at level 3 (facility "wsc").
void write(const std::wstring& text) noexcept;
void write(const std::string& text) noexcept;

// Points the logger at a file: entries go to `path` (its folder is created), the file is rotated once
// it would pass `size_limit` bytes (0: never), entries below `lowest_level` are left out, and
// `kept_copies` rotated files are kept as path.1 ... (0: the file is emptied instead). The run sequence
// passes 4194304, 0, 1. Failing to get the log module raises; a missing logger does nothing.
void set_file(const std::wstring& path, std::uint32_t size_limit, std::uint32_t lowest_level,
              std::uint32_t kept_copies);

// The stream form: gathers narrow text and writes it through "%s" at its level when it ends.
//     ksn::log::stream(2) << "wscsvc state " << state;
// Defined here whole, so that only a module that writes through it carries the string stream.
class stream {
public:
    explicit stream(int level, const char* facility = "wsc") : level_(level), facility_(facility) {}
    ~stream() {
        try {
            const std::string text = text_.str();
            write(level_, facility_, "%s", text.c_str());
        } catch (...) {
        }
    }
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;

    template <class T>
    stream& operator<<(const T& value) noexcept {
        try {
            text_ << value;
        } catch (...) {
            // Logging never fails an operation: the entry keeps what it had.
        }
        return *this;
    }

private:
    int level_;
    const char* facility_;
    std::ostringstream text_;
};

}  // namespace ksn::log
