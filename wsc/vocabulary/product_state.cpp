#include "vocabulary/product_state.h"

#include "framework/exceptions.h"

#include <cwctype>
#include <limits>

namespace ksn::wsc {

prod_state to_prod_state(const std::wstring& text) {
    if (text == L"on")
        return prod_state::on;
    if (text == L"off")
        return prod_state::off;
    if (text == L"snoozed")
        return prod_state::snoozed;
    throw exceptions::fatal(160, "to_prod_state %ls", text.c_str());
}

signature_status to_signature_status(const std::wstring& text) {
    if (text == L"out_of_date")
        return signature_status::out_of_date;
    if (text == L"up_to_date")
        return signature_status::up_to_date;
    throw exceptions::fatal(160, "to_signature_status %ls", text.c_str());
}

// Read as a wide input stream reads an unsigned number in the classic locale, without building one (a
// stream brings the runtime's wide stream and number parsing into the run): the blanks that the classic
// locale's wide character type knows (iswspace), an optional sign, then decimal digits. A minus sign
// negates modulo 2^32; a number past 32 bits gives the largest value; no digits give 0.
std::uint32_t to_uint(const std::wstring& text) {
    std::size_t at = 0;
    while (at < text.size() && std::iswspace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-'))
        negative = text[at++] == L'-';
    constexpr std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t value = 0;
    bool digits = false;
    bool too_large = false;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        const auto digit = static_cast<std::uint32_t>(text[at] - L'0');
        digits = true;
        if (value > (largest - digit) / 10)
            too_large = true;
        else
            value = value * 10 + digit;
    }
    if (!digits)
        return 0;
    if (too_large)
        return largest;
    return negative ? 0u - value : value;
}

const wchar_t* to_string(prod_state state) {
    switch (state) {
        case prod_state::on:
            return L"on";
        case prod_state::off:
            return L"off";
        case prod_state::snoozed:
            return L"snoozed";
    }
    // Reached only by a value cast from outside the enumerators, such as 3.
    return L"unknown";
}

const wchar_t* to_string(signature_status status) {
    return status == signature_status::up_to_date ? L"up_to_date" : L"out_of_date";
}

}  // namespace ksn::wsc
