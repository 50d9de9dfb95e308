#pragma once
// The control tools' output: text to the console or a pipe (UTF-8), aligned tables and JSON values.

#include <string>
#include <vector>

namespace standin {

void print(const std::wstring& text);        // standard output
void print_error(const std::wstring& text);  // standard error

// Columns padded to their widest cell, separated by two spaces; the first row is the heading.
std::wstring table(const std::vector<std::vector<std::wstring>>& rows);

// A wide text quoted for the journals and for JSON: "text" with backslashes and quotes escaped, tabs and
// line breaks written as \t, \n, \r (so an entry stays one line) and other control characters as \uXXXX;
// "(null)" for null.
std::wstring quoted(const wchar_t* text);
// A JSON string literal.
std::wstring json_string(const std::wstring& text);
// A JSON array of the items (JSON values), one item a line: "[\n  A,\n  B\n]\n", or "[]\n" when empty.
std::wstring json_array_lines(const std::vector<std::wstring>& items);

}  // namespace standin
