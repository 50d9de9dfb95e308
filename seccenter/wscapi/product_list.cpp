#include "product_list.h"

#include <new>
#include <system_error>

#include "common/journal.h"
#include "common/text.h"
#include "common/windows_version.h"

namespace seccenter {

namespace {

// The caller owns the BSTR and frees it with SysFreeString. An empty text still gives an allocated
// BSTR of length 0, so a null result means only that memory ran out.
HRESULT copy_text(const std::wstring& text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT copy_substatus(DWORD value, WSC_SECURITY_PRODUCT_SUBSTATUS* status) {
    if (!status)
        return E_POINTER;
    *status = static_cast<WSC_SECURITY_PRODUCT_SUBSTATUS>(value);
    return S_OK;
}

// Matches one exact value, not a set of bits: antivirus and firewall combined match no case and
// give nullopt, which Initialize answers with E_INVALIDARG.
std::optional<product_kind> kind_of_provider(ULONG provider) {
    switch (provider) {
        case WSC_SECURITY_PROVIDER_ANTIVIRUS:
            return product_kind::av;
        case WSC_SECURITY_PROVIDER_ANTISPYWARE:
            return product_kind::as;
        case WSC_SECURITY_PROVIDER_FIREWALL:
            return product_kind::fw;
        default:
            return std::nullopt;
    }
}

}  // namespace

HRESULT create_product_list(REFIID iid, void** out) noexcept {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    product_list* object = new (std::nothrow) product_list;
    if (!object)
        return E_OUTOFMEMORY;
    // The object starts with one reference. QueryInterface raises it to 2 and Release brings it
    // back to 1, the caller's. When iid is not supported the count goes from 1 to 0 instead, and
    // Release deletes the object.
    const HRESULT result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

HRESULT STDMETHODCALLTYPE product::get_ProductName(BSTR* name) {
    return copy_text(value_.display_name, name);
}
HRESULT STDMETHODCALLTYPE product::get_ProductState(WSC_SECURITY_PRODUCT_STATE* state) {
    if (!state)
        return E_POINTER;
    *state = static_cast<WSC_SECURITY_PRODUCT_STATE>(value_.state);
    return S_OK;
}
// A firewall has no signatures: it counts as up to date.
HRESULT STDMETHODCALLTYPE product::get_SignatureStatus(WSC_SECURITY_SIGNATURE_STATUS* status) {
    if (!status)
        return E_POINTER;
    *status = value_.kind == product_kind::fw || value_.signatures_up_to_date
                  ? WSC_SECURITY_PRODUCT_UP_TO_DATE
                  : WSC_SECURITY_PRODUCT_OUT_OF_DATE;
    return S_OK;
}
// Windows Firewall has no remediation path: NULL.
HRESULT STDMETHODCALLTYPE product::get_RemediationPath(BSTR* path) {
    if (value_.product_exe.empty()) {
        if (!path)
            return E_POINTER;
        *path = nullptr;
        return S_OK;
    }
    return copy_text(value_.product_exe, path);
}
// Only an antivirus's state carries a time; the other kinds answer NULL.
HRESULT STDMETHODCALLTYPE product::get_ProductStateTimestamp(BSTR* timestamp) {
    if (value_.kind != product_kind::av) {
        if (!timestamp)
            return E_POINTER;
        *timestamp = nullptr;
        return S_OK;
    }
    return copy_text(value_.timestamp, timestamp);
}
HRESULT STDMETHODCALLTYPE product::get_ProductGuid(BSTR* guid) {
    return copy_text(value_.instance_guid, guid);
}
HRESULT STDMETHODCALLTYPE product::get_ProductIsDefault(BOOL* is_default) {
    if (!is_default)
        return E_POINTER;
    *is_default = value_.is_default ? TRUE : FALSE;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE product::get_AntivirusScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) {
    return copy_substatus(value_.scan_substatus, status);
}
HRESULT STDMETHODCALLTYPE product::get_AntivirusSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) {
    return copy_substatus(value_.settings_substatus, status);
}
HRESULT STDMETHODCALLTYPE
product::get_AntivirusProtectionUpdateSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) {
    return copy_substatus(value_.protection_update_substatus, status);
}
// Products tell Security Center no firewall profile substatus here: not set.
HRESULT STDMETHODCALLTYPE
product::get_FirewallDomainProfileSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) {
    return copy_substatus(0, status);
}
HRESULT STDMETHODCALLTYPE
product::get_FirewallPrivateProfileSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) {
    return copy_substatus(0, status);
}
HRESULT STDMETHODCALLTYPE
product::get_FirewallPublicProfileSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) {
    return copy_substatus(0, status);
}
HRESULT STDMETHODCALLTYPE product::get_AntivirusDaysUntilExpired(DWORD* days) {
    if (!days)
        return E_POINTER;
    *days = 0;
    return S_OK;
}

bool product::offers(REFIID iid) const {
    if (IsEqualIID(iid, IID_IWscProduct))
        return true;
    return (IsEqualIID(iid, IID_IWscProduct2) || IsEqualIID(iid, IID_IWscProduct3)) &&
           running_windows().major >= 10;
}

HRESULT STDMETHODCALLTYPE product_list::Initialize(ULONG provider) {
    HRESULT result = S_OK;
    std::size_t count = 0;
    try {
        const std::lock_guard lock(mutex_);
        const std::optional<product_kind> kind = kind_of_provider(provider);
        if (products_) {
            result = HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        } else if (!kind) {
            result = E_INVALIDARG;
        } else {
            std::vector<public_product> products = published_products(*kind);
            count = products.size();
            products_ = std::move(products);
        }
    } catch (const std::system_error& e) {
        result = HRESULT_FROM_WIN32(static_cast<DWORD>(e.code().value()));
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
    } catch (...) {
        result = E_UNEXPECTED;
    }
    try {
        journal_call(L"IWSCProductList", L"Initialize",
                     SUCCEEDED(result)
                         ? format(L"provider=0x%lx, out products=%u", provider, static_cast<unsigned>(count))
                         : format(L"provider=0x%lx", provider),
                     result);
    } catch (...) {
        // The journal never changes an answer.
    }
    return result;
}

HRESULT STDMETHODCALLTYPE product_list::get_Count(LONG* count) {
    if (!count)
        return E_POINTER;
    const std::lock_guard lock(mutex_);
    // Unset and empty differ: before Initialize this is an error, while a kind with no registered
    // provider gives S_OK and a count of 0.
    if (!products_)
        return E_UNEXPECTED;
    *count = static_cast<LONG>(products_->size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE product_list::get_Item(ULONG index, IWscProduct** item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    const std::lock_guard lock(mutex_);
    if (!products_)
        return E_UNEXPECTED;
    // The index is unsigned, so one upper check is enough: -1 arrives as 0xFFFFFFFF and is
    // refused.
    if (index >= products_->size())
        return E_INVALIDARG;
    // A new item starts with one reference, which passes to the caller.
    try {
        *item = new (std::nothrow) product((*products_)[index]);
    } catch (...) {
        return E_OUTOFMEMORY;  // the copy of the product's texts
    }
    return *item ? S_OK : E_OUTOFMEMORY;
}

}  // namespace seccenter
