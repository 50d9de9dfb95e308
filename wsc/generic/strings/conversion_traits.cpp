#include "ksn/generic/strings/conversion_traits.h"

#include "framework/exceptions.h"

#include <windows.h>

#include <climits>

namespace ksn::generic::strings {

// Invalid input (broken UTF-8, a lone surrogate) fails rather than turning into U+FFFD silently.
std::wstring to_wide(const char* text, std::size_t length) {
    if ((!text && length != 0) || length >= static_cast<std::size_t>(INT_MAX)) {
        throw exceptions::fatal("to_wide<char> invalid arguments");
    }
    if (length == 0)
        return {};
    const int source_length = static_cast<int>(length);
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, source_length, nullptr, 0);
    if (size <= 0) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "to_wide<char>::MultiByteToWideChar");
    }
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, source_length, result.data(), size) <= 0) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "to_wide<char>::MultiByteToWideChar");
    }
    return result;
}

std::string to_narrow(const wchar_t* text, std::size_t length) {
    if ((!text && length != 0) || length >= static_cast<std::size_t>(INT_MAX)) {
        throw exceptions::fatal("to_narrow<wchar_t> invalid arguments");
    }
    if (length == 0)
        return {};
    const int source_length = static_cast<int>(length);
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, source_length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "to_narrow<wchar_t>::WideCharToMultiByte");
    }
    std::string result(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, source_length, result.data(), size, nullptr,
                            nullptr) <= 0) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "to_narrow<wchar_t>::WideCharToMultiByte");
    }
    return result;
}

}  // namespace ksn::generic::strings
