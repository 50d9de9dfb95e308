// The platform services of the setup kit's core for builds outside Windows (fuzzing, native checks): a
// thread-local last-error value and a UTF-8 decoder as strict as MultiByteToWideChar with
// MB_ERR_INVALID_CHARS (no overlong forms, no encoded surrogates, nothing above U+10FFFF, no truncated or
// stray bytes), giving UTF-16 code units as the Windows build does.
#include "setupkit/core_platform.h"

#include "framework/exceptions.h"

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
    text.reserve(length);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length;) {
        const unsigned lead = in[i];
        std::size_t count = 0;
        std::uint32_t point = 0, lowest = 0;
        if (lead < 0x80) {
            text += static_cast<wchar_t>(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            count = 1, point = lead & 0x1F, lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            count = 2, point = lead & 0x0F, lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            count = 3, point = lead & 0x07, lowest = 0x10000;
        } else {
            invalid();
        }
        if (length - i <= count)
            invalid();
        for (std::size_t k = 1; k <= count; ++k) {
            const unsigned next = in[i + k];
            if ((next & 0xC0) != 0x80)
                invalid();
            point = (point << 6) | (next & 0x3F);
        }
        if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            invalid();
        if (point >= 0x10000) {
            point -= 0x10000;
            text += static_cast<wchar_t>(0xD800 + (point >> 10));
            text += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
        } else {
            text += static_cast<wchar_t>(point);
        }
        i += count + 1;
    }
    return text;
}

}  // namespace ksn::setupkit::platform
