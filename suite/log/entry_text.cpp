#include "entry_text.h"

#include "framework/exceptions.h"

#include <windows.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace ksn::log {

namespace {

std::string type_name(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

// The library's own exceptions carry a code; a system error carries its value.
std::int32_t code_of(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const exceptions::detail::base*>(&failure))
        return own->code();
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure))
        return system->code().value();
    return -1;
}

void describe_one(const std::exception& failure, std::string& text, int depth) {
    text += " [";
    text += type_name(typeid(failure));
    text += ", code ";
    text += std::to_string(code_of(failure));
    text += ": ";
    text += failure.what();
    text += ']';
    const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
    if (!nested || !nested->nested_ptr() || depth >= 16)
        return;
    try {
        nested->rethrow_nested();
    } catch (const std::exception& inner) {
        describe_one(inner, text, depth + 1);
    } catch (...) {
        text += " [unknown exception]";
    }
}

}  // namespace

std::string format_text(const char* format, va_list arguments) {
    if (!format)
        return {};
    va_list counting;
    va_copy(counting, arguments);
    // msvcrt's own formatters keep Microsoft semantics, which callers of the log rely on.
    const int length = _vscprintf(format, counting);
    va_end(counting);
    if (length <= 0)
        return {};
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
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), written, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), written, text.data(), size, nullptr, nullptr);
    return text;
}

std::string describe_exception(const std::exception& failure) {
    std::string text;
    describe_one(failure, text, 0);
    return text;
}

std::string entry_line(std::int32_t level, const char* facility, const std::string& message) {
    SYSTEMTIME now;
    GetLocalTime(&now);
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
    for (const char c : message)
        line += (c == '\r' || c == '\n') ? ' ' : c;
    line += "\r\n";
    return line;
}

}  // namespace ksn::log
