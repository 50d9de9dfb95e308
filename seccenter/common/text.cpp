/*
 * Reads the clock as FILETIME ticks and turns ticks, HRESULTs and printf-style patterns into wide
 * text, with format doing the layout for the other formatters.
 */
#include "text.h"

#include <cstdarg>
#include <vector>

namespace seccenter {

std::uint64_t now_ticks() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::wstring format_time(std::uint64_t ticks) {
    if (ticks == 0)
        return L"-";
    const FILETIME file_time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&file_time, &t))
        return L"-";
    return format(L"%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond, t.wMilliseconds);
}

std::wstring format_hresult(HRESULT result) {
    return format(L"0x%08X", static_cast<unsigned>(result));
}

std::wstring format(const wchar_t* pattern, ...) {
    constexpr std::size_t max_length = 1 << 20;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        // The argument list is used up by each attempt, so it is started anew on every pass.
        va_list arguments;
        va_start(arguments, pattern);
        const int written = _vsnwprintf(buffer.data(), buffer.size() - 1, pattern, arguments);
        va_end(arguments);
        if (written >= 0)
            return std::wstring(buffer.data(), static_cast<std::size_t>(written));
        // -1 means truncated (or an argument that cannot be formatted): grow, up to a bound.
        if (buffer.size() >= max_length)
            return std::wstring(buffer.data(), buffer.size() - 1);
        // Doubles from 256 to 512, 1024 and so on.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace seccenter
