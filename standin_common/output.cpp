/*
 * Formats wide text and sends it to a standard stream. print and print_error differ only in the
 * stream they pass to write, which sends UTF-16 to a console and UTF-8 to other handles. The
 * formatters just build and return strings, and json_string relies on quoted for its escapes.
 */
#include "standin_common/output.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "standin_common/utf8.h"

namespace standin {

namespace {

void write(DWORD which, const std::wstring& text) {
    const HANDLE handle = GetStdHandle(which);
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0, written = 0;
    // GetConsoleMode succeeds only for a console, so a pipe or file falls through to the UTF-8
    // path.
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = to_utf8(text);
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

void print(const std::wstring& text) {
    write(STD_OUTPUT_HANDLE, text);
}

void print_error(const std::wstring& text) {
    write(STD_ERROR_HANDLE, text);
}

std::wstring table(const std::vector<std::vector<std::wstring>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // The list only grows, with new widths at 0, so rows may differ in length.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    std::wstring text;
    for (const auto& row : rows) {
        std::wstring line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // A row's last cell gets no padding. In a column 2 wide, "a" is followed by 2 - 1 + 2
            // = 3 spaces.
            if (i + 1 < row.size())
                line += std::wstring(widths[i] - row[i].size() + 2, L' ');
        }
        text += line + L"\n";
    }
    return text;
}

std::wstring quoted(const wchar_t* text) {
    // Left without quotes, so null differs from the text "(null)", which comes out quoted.
    if (!text)
        return L"(null)";
    std::wstring result = L"\"";
    for (const wchar_t* p = text; *p; ++p) {
        switch (*p) {
            case L'"':
            case L'\\':
                result += L'\\';
                result += *p;
                break;
            case L'\t':
                result += L"\\t";
                break;
            case L'\n':
                result += L"\\n";
                break;
            case L'\r':
                result += L"\\r";
                break;
            default:
                if (*p < 0x20) {
                    wchar_t escaped[8];
                    swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(*p));
                    result += escaped;
                } else {
                    result += *p;
                }
        }
    }
    return result + L"\"";
}

std::wstring json_string(const std::wstring& text) {
    return quoted(text.c_str());
}

std::wstring json_array_lines(const std::vector<std::wstring>& items) {
    std::wstring text = L"[";
    // The separator goes before each item, so no comma follows the last one.
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? L",\n  " : L"\n  ") + items[i];
    return text + (items.empty() ? L"]\n" : L"\n]\n");
}

}  // namespace standin
