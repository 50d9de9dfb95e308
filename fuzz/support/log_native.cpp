// The library's log for the native build: the log module is a Windows DLL, so entries are dropped here.
// Logging never fails an operation, so the parsers behave as with the module.
#include "framework/log.h"

namespace ksn::log {

void write(int, const char*, const wchar_t*, ...) noexcept {}
void write(int, const char*, const char*, ...) noexcept {}
void write_exception(int, const char*, const std::exception&, const char*, ...) noexcept {}

}  // namespace ksn::log
