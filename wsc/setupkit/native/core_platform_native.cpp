// The platform services of the setup kit's core for builds outside Windows (fuzzing, native checks): a
// thread-local last-error value and the strict UTF-8 decoder of utf8_strict.h.
#include "setupkit/core_platform.h"

#include "framework/exceptions.h"
#include "setupkit/native/utf8_strict.h"

namespace ksn::setupkit::platform {

namespace {

thread_local std::uint32_t thread_last_error = 0;
constexpr std::int32_t error_no_unicode_translation = 1113;

[[noreturn]] void invalid() {
    throw exceptions::error(error_no_unicode_translation, "to_wide<char>::MultiByteToWideChar");
}

}  // namespace

void set_last_error(std::uint32_t code) {
    thread_last_error = code;
}

std::uint32_t last_error() {
    return thread_last_error;
}

std::wstring utf8_to_wide(const char* bytes, std::size_t length) {
    std::wstring text;
    if (!native::utf8_to_utf16(bytes, length, text))
        invalid();
    return text;
}

}  // namespace ksn::setupkit::platform
