/*
 * Builds the text of a version 4 GUID: two 64-bit random draws are cut into the GUID's fields, the
 * fixed version and variant bits are forced in, and the fields are printed in hexadecimal with
 * dashes.
 */
#include "setupkit/new_guid.h"

#include <random>

namespace ksn::setupkit {

namespace {

void append_hex(std::wstring& text, std::uint64_t value, int digits) {
    static constexpr wchar_t hex[] = L"0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        text += hex[(value >> shift) & 0xF];
}

}  // namespace

std::wstring guid_text(std::uint64_t first, std::uint64_t second) {
    const std::uint32_t data1 = static_cast<std::uint32_t>(first);
    const std::uint16_t data2 = static_cast<std::uint16_t>(first >> 32);
    // The top four bits give way to the version digit 4, so 0x0123 becomes 0x4123.
    const std::uint16_t data3 = static_cast<std::uint16_t>(((first >> 48) & 0x0FFF) | 0x4000);
    std::uint8_t data4[8];
    for (int i = 0; i < 8; ++i)
        data4[i] = static_cast<std::uint8_t>(second >> (8 * i));
    // The top two bits become binary 10: 0x10 turns into 0x90.
    data4[0] = static_cast<std::uint8_t>((data4[0] & 0x3F) | 0x80);

    std::wstring text;
    append_hex(text, data1, 8);
    text += L'-';
    append_hex(text, data2, 4);
    text += L'-';
    append_hex(text, data3, 4);
    text += L'-';
    append_hex(text, data4[0], 2);
    append_hex(text, data4[1], 2);
    text += L'-';
    for (int i = 2; i < 8; ++i)
        append_hex(text, data4[i], 2);
    return text;
}

std::wstring new_guid() {
    std::random_device source;
    // Two 32-bit draws fill one 64-bit half.
    const auto next = [&] {
        return (static_cast<std::uint64_t>(source()) << 32) | static_cast<std::uint64_t>(source());
    };
    const std::uint64_t first = next();
    const std::uint64_t second = next();
    return guid_text(first, second);
}

}  // namespace ksn::setupkit
