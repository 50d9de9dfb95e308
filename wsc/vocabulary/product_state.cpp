/*
 * Converts between state words and their enums, and reads unsigned numbers from text. The two word
 * parsers throw on anything they don't know, while the number reader and both to_string overloads
 * return a value for whatever they are given.
 */
#include "vocabulary/product_state.h"

#include "framework/exceptions.h"

#include <locale>
#include <sstream>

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

std::uint32_t to_uint(const std::wstring& text) {
    std::wistringstream stream(text);
    // A new stream takes the global locale, whose digit grouping could let "1,234" read as 1234;
    // the classic locale stops at the comma and gives 1.
    stream.imbue(std::locale::classic());
    std::uint32_t value = 0;
    stream >> value;  // no number: 0; out of range: the largest value; never an exception
    return value;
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
