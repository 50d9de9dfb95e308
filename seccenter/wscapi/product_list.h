#pragma once
// CLSID_WSCProductList of wscapi.dll (Windows 8 and later): IWSCProductList over the products Security
// Center lists (common/public_view.h: Windows' own and every registered one), one IWscProduct each.
// Initialize takes the products of one kind as they are then (WSC_SECURITY_PROVIDER_ANTIVIRUS,
// _ANTISPYWARE or _FIREWALL; any other value answers E_INVALIDARG), once per object (again:
// HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED)); Count and Item before it answer E_UNEXPECTED. The state
// timestamp is an antivirus's only (NULL for the other kinds). On Windows 10 a product also answers
// IWscProduct2 (the substatus values it reported, not set otherwise) and IWscProduct3 (days until
// expiry: 0, as products tell Security Center none here). The IDispatch side carries no type
// information: DISP_E_UNKNOWNNAME. Initialize is journaled as IWSCProductList.Initialize; the reads are
// not.

#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "common/public_view.h"
#include "wsc_product_list.h"

namespace seccenter {

// Objects and factory references alive in the process (DllCanUnloadNow).
inline std::atomic<long> product_objects_in_use{0};

// Makes a product list and hands out the interface iid of it (E_NOINTERFACE for others).
HRESULT create_product_list(REFIID iid, void** out) noexcept;

// The IDispatch methods of the dual interfaces, and the reference count.
template <class Interface>
class dual_object : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;  // a COM object ends itself with its last reference
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || offers(iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        for (UINT i = 0; ids && i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

protected:
    dual_object() { ++product_objects_in_use; }
    virtual ~dual_object() { --product_objects_in_use; }
    // Whether the object answers the interface iid (beside IUnknown and IDispatch).
    virtual bool offers(REFIID iid) const { return IsEqualIID(iid, __uuidof(Interface)); }

private:
    std::atomic<ULONG> references_{1};
};

class product final : public dual_object<IWscProduct3> {
public:
    explicit product(public_product value) : value_(std::move(value)) {}

    HRESULT STDMETHODCALLTYPE get_ProductName(BSTR* name) override;
    HRESULT STDMETHODCALLTYPE get_ProductState(WSC_SECURITY_PRODUCT_STATE* state) override;
    HRESULT STDMETHODCALLTYPE get_SignatureStatus(WSC_SECURITY_SIGNATURE_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE get_RemediationPath(BSTR* path) override;
    HRESULT STDMETHODCALLTYPE get_ProductStateTimestamp(BSTR* timestamp) override;
    HRESULT STDMETHODCALLTYPE get_ProductGuid(BSTR* guid) override;
    HRESULT STDMETHODCALLTYPE get_ProductIsDefault(BOOL* is_default) override;
    HRESULT STDMETHODCALLTYPE get_AntivirusScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) override;
    HRESULT STDMETHODCALLTYPE get_AntivirusSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) override;
    HRESULT STDMETHODCALLTYPE
    get_AntivirusProtectionUpdateSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) override;
    HRESULT STDMETHODCALLTYPE
    get_FirewallDomainProfileSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) override;
    HRESULT STDMETHODCALLTYPE
    get_FirewallPrivateProfileSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) override;
    HRESULT STDMETHODCALLTYPE
    get_FirewallPublicProfileSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) override;
    HRESULT STDMETHODCALLTYPE get_AntivirusDaysUntilExpired(DWORD* days) override;

private:
    // IWscProduct always; IWscProduct2 and IWscProduct3 on Windows 10.
    bool offers(REFIID iid) const override;

    const public_product value_;
};

class product_list final : public dual_object<IWSCProductList> {
public:
    HRESULT STDMETHODCALLTYPE Initialize(ULONG provider) override;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;
    HRESULT STDMETHODCALLTYPE get_Item(ULONG index, IWscProduct** item) override;

private:
    std::mutex mutex_;
    std::optional<std::vector<public_product>> products_;  // set by Initialize
};

}  // namespace seccenter
