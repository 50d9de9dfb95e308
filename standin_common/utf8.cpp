/*
 * Converts between UTF-16 and UTF-8 with one call that measures and a second that fills a string
 * of that size.
 */
#include "standin_common/utf8.h"

#include <windows.h>

namespace standin {

std::string to_utf8(const std::wstring& text) {
    // The API fails on a length of 0, so empty text is answered first.
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length,
                        nullptr, nullptr);
    return result;
}

std::wstring from_utf8(const std::string& text) {
    if (text.empty())
        return {};
    // The explicit length carries embedded nulls through and adds no terminator: the 2 bytes of é
    // give a length of 1.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

}  // namespace standin
