// Lists the security products as an inventory agent does on Windows 8 and later: CLSID_WSCProductList
// through the documented IWSCProductList and IWscProduct, one kind after another. One line per product:
//   antivirus name="Orvik Antivirus" state=on signatures=up_to_date default=yes guid={...}
//     remediation="C:\..." timestamp="Fri, 18 Dec 2026 21:55:00 GMT"
// and "KIND none" for a kind without products. Exit code 0, or the failing HRESULT (printed).
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "wsc_product_list.h"

namespace {

using Microsoft::WRL::ComPtr;

// An owned BSTR read through an out parameter.
class bstr_out {
public:
    ~bstr_out() { SysFreeString(value_); }
    BSTR* put() { return &value_; }
    std::wstring text() const { return value_ ? std::wstring(value_, SysStringLen(value_)) : L""; }

private:
    BSTR value_ = nullptr;
};

const wchar_t* state_name(WSC_SECURITY_PRODUCT_STATE state) {
    switch (state) {
        case WSC_SECURITY_PRODUCT_STATE_ON:
            return L"on";
        case WSC_SECURITY_PRODUCT_STATE_OFF:
            return L"off";
        case WSC_SECURITY_PRODUCT_STATE_SNOOZED:
            return L"snoozed";
        case WSC_SECURITY_PRODUCT_STATE_EXPIRED:
            return L"expired";
    }
    return L"?";
}

HRESULT fail(const char* what, HRESULT result) {
    std::printf("%s failed: 0x%08lX\n", what, static_cast<unsigned long>(result));
    return result;
}

HRESULT print_product(const wchar_t* kind, IWscProduct* product) {
    bstr_out name, remediation, timestamp, guid;
    WSC_SECURITY_PRODUCT_STATE state{};
    WSC_SECURITY_SIGNATURE_STATUS signatures{};
    BOOL is_default = FALSE;
    HRESULT result = product->get_ProductName(name.put());
    if (SUCCEEDED(result))
        result = product->get_ProductState(&state);
    if (SUCCEEDED(result))
        result = product->get_SignatureStatus(&signatures);
    if (SUCCEEDED(result))
        result = product->get_RemediationPath(remediation.put());
    if (SUCCEEDED(result))
        result = product->get_ProductStateTimestamp(timestamp.put());
    if (SUCCEEDED(result))
        result = product->get_ProductGuid(guid.put());
    if (SUCCEEDED(result))
        result = product->get_ProductIsDefault(&is_default);
    if (FAILED(result))
        return fail("IWscProduct", result);
    std::printf(
        "%ls name=\"%ls\" state=%ls signatures=%ls default=%ls guid=%ls remediation=\"%ls\" "
        "timestamp=\"%ls\"\n",
        kind, name.text().c_str(), state_name(state),
        signatures == WSC_SECURITY_PRODUCT_UP_TO_DATE ? L"up_to_date" : L"out_of_date",
        is_default ? L"yes" : L"no", guid.text().c_str(), remediation.text().c_str(),
        timestamp.text().c_str());
    return S_OK;
}

HRESULT list(const wchar_t* kind, ULONG provider) {
    ComPtr<IWSCProductList> products;
    HRESULT result = CoCreateInstance(CLSID_WSCProductList, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(products.GetAddressOf()));
    if (FAILED(result))
        return fail("CoCreateInstance(CLSID_WSCProductList)", result);
    if (FAILED(result = products->Initialize(provider)))
        return fail("IWSCProductList::Initialize", result);
    LONG count = 0;
    if (FAILED(result = products->get_Count(&count)))
        return fail("IWSCProductList::get_Count", result);
    if (count == 0)
        std::printf("%ls none\n", kind);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IWscProduct> product;
        if (FAILED(result = products->get_Item(static_cast<ULONG>(i), product.GetAddressOf())))
            return fail("IWSCProductList::get_Item", result);
        if (FAILED(result = print_product(kind, product.Get())))
            return result;
    }
    return S_OK;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    constexpr const char* usage =
        "usage: product_list_client\n"
        "Lists the antivirus, antispyware and firewall products of CLSID_WSCProductList, one line each.\n"
        "Exit codes: 0 listed, the failing HRESULT otherwise, 2 bad arguments (it takes none).\n";
    if (argc > 1) {
        const bool help =
            argc == 2 && (std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0);
        std::fputs(usage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    HRESULT result = list(L"antivirus", WSC_SECURITY_PROVIDER_ANTIVIRUS);
    if (SUCCEEDED(result))
        result = list(L"antispyware", WSC_SECURITY_PROVIDER_ANTISPYWARE);
    if (SUCCEEDED(result))
        result = list(L"firewall", WSC_SECURITY_PROVIDER_FIREWALL);
    CoUninitialize();
    std::fflush(stdout);
    return static_cast<int>(result);
}
