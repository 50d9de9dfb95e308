// Lists the security products as Microsoft's WscApiSample and inventory agents do on Windows 8 and later,
// from the interfaces' documented behaviour: one CLSID_WSCProductList object per kind, Initialize once,
// Count, then each Item and its getters in the sample's order (name, state, signature status,
// remediation path, state timestamp), then its GUID and whether it is the default. One line per product:
//   antivirus name="Orvik Antivirus" state=on signatures=up_to_date default=yes guid={...}
//     remediation="C:\..." timestamp="Fri, 18 Dec 2026 21:55:00 GMT"
// with (null) for a text the product answers NULL (the timestamp of the kinds other than the antivirus),
// and, where the product answers IWscProduct2 (Windows 10), its substatus values and IWscProduct3's days:
//     substatus scan=no_action settings=not_set protection_update=action_recommended fw_domain=not_set
//     fw_private=not_set fw_public=not_set days_until_expired=0
// "KIND none" for a kind without products. Exit code 0, or the failing HRESULT (printed).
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
    std::wstring text() const { return value_ ? std::wstring(value_, SysStringLen(value_)) : L"(null)"; }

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
    // Reached when the server answers with a number outside the four named states.
    return L"?";
}

const wchar_t* substatus_name(WSC_SECURITY_PRODUCT_SUBSTATUS status) {
    switch (status) {
        case WSC_SECURITY_PRODUCT_SUBSTATUS_NOT_SET:
            return L"not_set";
        case WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION:
            return L"no_action";
        case WSC_SECURITY_PRODUCT_SUBSTATUS_ACTION_RECOMMENDED:
            return L"action_recommended";
        case WSC_SECURITY_PRODUCT_SUBSTATUS_ACTION_NEEDED:
            return L"action_needed";
    }
    return L"?";
}

HRESULT fail(const char* what, HRESULT result) {
    std::printf("%s failed: 0x%08lX\n", what, static_cast<unsigned long>(result));
    return result;
}

// The substatus line of a product that answers IWscProduct2 and IWscProduct3; nothing for one that does not.
HRESULT print_substatus(IWscProduct* product) {
    ComPtr<IWscProduct3> newer;
    if (FAILED(product->QueryInterface(IID_PPV_ARGS(newer.GetAddressOf()))))
        return S_OK;
    WSC_SECURITY_PRODUCT_SUBSTATUS values[6]{};
    DWORD days = 0;
    HRESULT result = newer->get_AntivirusScanSubstatus(&values[0]);
    if (SUCCEEDED(result))
        result = newer->get_AntivirusSettingsSubstatus(&values[1]);
    if (SUCCEEDED(result))
        result = newer->get_AntivirusProtectionUpdateSubstatus(&values[2]);
    if (SUCCEEDED(result))
        result = newer->get_FirewallDomainProfileSubstatus(&values[3]);
    if (SUCCEEDED(result))
        result = newer->get_FirewallPrivateProfileSubstatus(&values[4]);
    if (SUCCEEDED(result))
        result = newer->get_FirewallPublicProfileSubstatus(&values[5]);
    if (SUCCEEDED(result))
        result = newer->get_AntivirusDaysUntilExpired(&days);
    if (FAILED(result))
        return fail("IWscProduct3", result);
    std::printf(
        "    substatus scan=%ls settings=%ls protection_update=%ls fw_domain=%ls fw_private=%ls "
        "fw_public=%ls "
        "days_until_expired=%lu\n",
        substatus_name(values[0]), substatus_name(values[1]), substatus_name(values[2]),
        substatus_name(values[3]), substatus_name(values[4]), substatus_name(values[5]),
        static_cast<unsigned long>(days));
    return S_OK;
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
    return print_substatus(product);
}

HRESULT list(const wchar_t* kind, ULONG provider) {
    ComPtr<IWSCProductList> products;
    HRESULT result = CoCreateInstance(CLSID_WSCProductList, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(products.GetAddressOf()));
    if (FAILED(result))
        return fail("CoCreateInstance(CLSID_WSCProductList)", result);
    // Binds the new list object to one kind of product; the count and the items below depend on
    // it.
    if (FAILED(result = products->Initialize(provider)))
        return fail("IWSCProductList::Initialize", result);
    LONG count = 0;
    if (FAILED(result = products->get_Count(&count)))
        return fail("IWSCProductList::get_Count", result);
    // An empty kind is no failure: the loop below runs zero times and S_OK is returned.
    if (count == 0)
        std::printf("%ls none\n", kind);
    for (LONG i = 0; i < count; ++i) {
        // Declared inside the loop, so each product is released before the next is fetched.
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
