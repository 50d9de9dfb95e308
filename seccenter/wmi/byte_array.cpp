#include "byte_array.h"

#include <wbemcli.h>

namespace seccenter {

namespace {

int digit_value(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return 0;
}

}  // namespace

std::optional<std::wstring> hex_of_byte_array(const VARIANT& value) {
    if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray || SafeArrayGetDim(value.parray) != 1)
        return std::nullopt;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(value.parray, 1, &lower);
    SafeArrayGetUBound(value.parray, 1, &upper);
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(value.parray, &data)))
        return std::nullopt;
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (LONG i = 0; i <= upper - lower; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    SafeArrayUnaccessData(value.parray);
    return text;
}

HRESULT byte_array_of_hex(const std::wstring& digits, VARIANT* out) {
    const ULONG count = static_cast<ULONG>(digits.size() / 2);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, count);
    if (!array)
        return WBEM_E_OUT_OF_MEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return WBEM_E_OUT_OF_MEMORY;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    for (ULONG i = 0; i < count; ++i)
        bytes[i] =
            static_cast<unsigned char>(digit_value(digits[2 * i]) << 4 | digit_value(digits[2 * i + 1]));
    SafeArrayUnaccessData(array);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
    return WBEM_S_NO_ERROR;
}

}  // namespace seccenter
