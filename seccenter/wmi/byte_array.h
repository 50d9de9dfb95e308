#pragma once
// uint8 arrays (the MD5 hashes of XP's classes) as variants carry them (VT_ARRAY | VT_UI1, a
// one-dimensional SAFEARRAY) and as the store keeps them: two lower-case hexadecimal digits a byte.

#include <windows.h>
#include <oleauto.h>

#include <optional>
#include <string>

namespace seccenter {

// The bytes of a VT_ARRAY | VT_UI1 variant as hexadecimal digits; nothing for another variant or an array
// of more than one dimension.
std::optional<std::wstring> hex_of_byte_array(const VARIANT& value);
// Fills a VariantInit'ed variant with the bytes the digits spell; WBEM_E_OUT_OF_MEMORY when the array
// cannot be made.
HRESULT byte_array_of_hex(const std::wstring& digits, VARIANT* out);

}  // namespace seccenter
