#pragma once
// wscctl's output: text to the console or a pipe (UTF-8), aligned tables and JSON values.

#include <string>
#include <vector>

namespace seccenter {

void print(const std::wstring& text);        // standard output
void print_error(const std::wstring& text);  // standard error

// Columns padded to their widest cell, separated by two spaces; the first row is the heading.
std::wstring table(const std::vector<std::vector<std::wstring>>& rows);

// A JSON string literal.
std::wstring json_string(const std::wstring& text);

}  // namespace seccenter
