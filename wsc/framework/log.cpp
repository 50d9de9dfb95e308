// Log facade. The log module is not wired yet: entries are dropped, as they are when log.dll is absent.
#include "framework/log.h"

namespace ksn::log {

void write(int, const char*, const wchar_t*, ...) {}
void write(int, const char*, const char*, ...) {}
void write_exception(int, const char*, const std::exception&, const char*, ...) {}
void write(const std::wstring&) {}
void write(const std::string&) {}
void set_file(const std::wstring&, std::uint32_t, std::uint32_t, std::uint32_t) {}

}  // namespace ksn::log
