#pragma once
// The two services the platform-free parts of the setup kit (the INI reader and the setup.ini reader) take
// from the system: the thread's last-error value and the UTF-8 decoding. The library's build implements
// them with the Win32 API (core_platform_win32.cpp); a native build brings its own.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ksn::setupkit::platform {

// Sets and reads the calling thread's last-error value (SetLastError, GetLastError).
void set_last_error(std::uint32_t code);
std::uint32_t last_error();
// The UTF-16 text of `length` UTF-8 bytes. Invalid input raises `ksn::exceptions::error` with the
// system error code and "to_wide<char>::MultiByteToWideChar".
std::wstring utf8_to_wide(const char* bytes, std::size_t length);

}  // namespace ksn::setupkit::platform
