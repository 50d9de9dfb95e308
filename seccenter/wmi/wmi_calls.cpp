#include "wmi_calls.h"

#include <wbemcli.h>

#include "byte_array.h"
#include "common/text.h"
#include "common/wmi_store.h"

namespace seccenter {

std::wstring variant_text(const VARIANT* value) {
    if (!value)
        return L"(null)";
    const std::wstring type = variant_type_name(value->vt);
    switch (value->vt) {
        case VT_BSTR:
            return type + L" " + quoted(value->bstrVal ? value->bstrVal : L"");
        case VT_BOOL:
            return type + format(L" %d", static_cast<int>(value->boolVal));
        case VT_I4:
            return type + format(L" %ld", value->lVal);
        case VT_UI4:
            return type + format(L" %lu", value->ulVal);
        case VT_I2:
            return type + format(L" %d", static_cast<int>(value->iVal));
        case VT_UI1:
            return type + format(L" %u", static_cast<unsigned>(value->bVal));
        case VT_ARRAY | VT_UI1:
            return type + L" " + hex_of_byte_array(*value).value_or(L"?");
        default:
            return type;
    }
}

HRESULT not_supported(const wchar_t* interface_name, const wchar_t* method) noexcept {
    return serve(
        interface_name, method, [] { return std::wstring(); },
        [](std::wstring&) -> HRESULT { return WBEM_E_NOT_SUPPORTED; });
}

}  // namespace seccenter
