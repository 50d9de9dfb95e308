#pragma once
// The words that carry the product's state from the command line to Security Center. The values are the
// numbers Security Center's interfaces take, passed on unchanged.

#include <cstdint>
#include <string>

namespace ksn::wsc {

enum class prod_state : std::uint32_t { on = 0, off = 1, snoozed = 2 };
enum class signature_status : std::uint32_t { out_of_date = 0, up_to_date = 1 };

// Exact, case-sensitive: "on", "off", "snoozed". Anything else raises `fatal` (160) "to_prod_state %ls".
prod_state to_prod_state(const std::wstring& text);
// "out_of_date", "up_to_date"; anything else raises `fatal` (160) "to_signature_status %ls".
signature_status to_signature_status(const std::wstring& text);
// The unsigned decimal number at the start of the text (leading blanks skipped, the rest ignored), as a
// wide input stream in the classic locale reads it; 0 when there is none. Never raises.
std::uint32_t to_uint(const std::wstring& text);

const wchar_t* to_string(prod_state state);
const wchar_t* to_string(signature_status status);

}  // namespace ksn::wsc
