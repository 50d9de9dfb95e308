/*
 * Forwards the last-error calls straight to Win32 and hands decoding to the shared string
 * conversion, adding no checks or state.
 */
#include "setupkit/core_platform.h"

#include "ksn/generic/strings/conversion_traits.h"

#include <windows.h>

namespace ksn::setupkit::platform {

void set_last_error(std::uint32_t code) {
    SetLastError(code);
}

std::uint32_t last_error() {
    return GetLastError();
}

std::wstring utf8_to_wide(const char* bytes, std::size_t length) {
    return generic::strings::to_wide(bytes, length);
}

}  // namespace ksn::setupkit::platform
