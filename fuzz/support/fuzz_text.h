#pragma once
// Wide texts from fuzz input, as Windows has them: 16-bit units, each held in one wchar_t.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Up to `max_units` units, two bytes each (little-endian), ending early at the unit `stop` when given.
inline std::wstring take_units(FuzzedDataProvider& input, std::size_t max_units, int stop = -1) {
    std::wstring text;
    while (text.size() < max_units && input.remaining_bytes() >= 2) {
        const auto unit = input.ConsumeIntegral<std::uint16_t>();
        if (static_cast<int>(unit) == stop)
            break;
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

// The units of the whole input.
inline std::wstring units_of(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    return text;
}

inline std::string printable(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

// A broken property: the input is kept as a finding, like a crash.
[[noreturn]] inline void property_failed(const char* what, const std::wstring& detail) {
    std::fprintf(stderr, "property failed: %s: %s\n", what, printable(detail).c_str());
    std::abort();
}

}  // namespace fuzz
