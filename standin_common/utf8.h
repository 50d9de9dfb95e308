#pragma once
// UTF-8 conversion of wide texts, as the stand-ins write their journals and their tools' output.

#include <string>

namespace standin {

std::string to_utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& text);

}  // namespace standin
