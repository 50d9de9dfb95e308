/*
 * Decodes one sequence per round: the lead byte fixes the length and the lowest code point
 * allowed, and the finished point is checked before it is appended.
 */
#include "setupkit/native/utf8_strict.h"

#include <cstdint>

namespace ksn::setupkit::native {

bool utf8_to_utf16(const char* bytes, std::size_t length, std::wstring& text) {
    text.clear();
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
            return false;
        }
        // Since i < length, the subtraction cannot wrap. E2 82 alone has 2 bytes left and needs 2
        // after the lead, so it is refused.
        if (length - i <= count)
            return false;
        for (std::size_t k = 1; k <= count; ++k) {
            const unsigned next = in[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // E0 9F BF gives 0x7FF, below 0x800, hence overlong.
        if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        if (point >= 0x10000) {
            // U+1D11E becomes 0xD11E, which splits into D834 and DD1E.
            point -= 0x10000;
            text += static_cast<wchar_t>(0xD800 + (point >> 10));
            text += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
        } else {
            text += static_cast<wchar_t>(point);
        }
        i += count + 1;
    }
    return true;
}

}  // namespace ksn::setupkit::native
