#pragma once
// Security Center's public product list (Windows 8 and later), as Microsoft's iwscapi.h documents it:
// CLSID_WSCProductList, an in-process class of wscapi.dll, with IWSCProductList and IWscProduct, declared
// here because mingw-w64 ships no iwscapi.h. One declaration serves the stand-in's wscapi.dll and the
// clients in the tests.
//
// The interfaces are dual: they derive from IDispatch (slots 3 to 6), so their own methods start at slot
// 7, in the order listed; IWscProduct2 (Windows 10) adds slots 14 to 19 and IWscProduct3 slot 20. Methods
// are __stdcall (STDMETHODCALLTYPE).

#include <windows.h>
#include <oaidl.h>

#include "wsc_isv.h"

// Whether a product's signatures are current (IWscProduct::get_SignatureStatus).
enum WSC_SECURITY_SIGNATURE_STATUS : DWORD {
    WSC_SECURITY_PRODUCT_OUT_OF_DATE = 0,
    WSC_SECURITY_PRODUCT_UP_TO_DATE = 1,
};

// {17072F7B-9ABE-4A74-A261-1EB76B55107A}
inline constexpr CLSID CLSID_WSCProductList = {
    0x17072F7B, 0x9ABE, 0x4A74, {0xA2, 0x61, 0x1E, 0xB7, 0x6B, 0x55, 0x10, 0x7A}};
// {722A338C-6E8E-4E72-AC27-1417FB0C81C2}
inline constexpr IID IID_IWSCProductList = {
    0x722A338C, 0x6E8E, 0x4E72, {0xAC, 0x27, 0x14, 0x17, 0xFB, 0x0C, 0x81, 0xC2}};
// {8C38232E-3A45-4A27-92B0-1A16A975F669}
inline constexpr IID IID_IWscProduct = {
    0x8C38232E, 0x3A45, 0x4A27, {0x92, 0xB0, 0x1A, 0x16, 0xA9, 0x75, 0xF6, 0x69}};

// One security product. Slots: 7 ProductName, 8 ProductState, 9 SignatureStatus, 10 RemediationPath,
// 11 ProductStateTimestamp, 12 ProductGuid, 13 ProductIsDefault.
struct IWscProduct : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_ProductName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProductState(WSC_SECURITY_PRODUCT_STATE* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SignatureStatus(WSC_SECURITY_SIGNATURE_STATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RemediationPath(BSTR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProductStateTimestamp(BSTR* timestamp) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProductGuid(BSTR* guid) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProductIsDefault(BOOL* is_default) = 0;
};

// {F896CA54-FE09-4403-86D4-23CB488D81D8}
inline constexpr IID IID_IWscProduct2 = {
    0xF896CA54, 0xFE09, 0x4403, {0x86, 0xD4, 0x23, 0xCB, 0x48, 0x8D, 0x81, 0xD8}};
// {55536524-D1D1-4726-8C7C-04996A1904E7}
inline constexpr IID IID_IWscProduct3 = {
    0x55536524, 0xD1D1, 0x4726, {0x8C, 0x7C, 0x04, 0x99, 0x6A, 0x19, 0x04, 0xE7}};

// The substatus values a product reported (WSC_SECURITY_PRODUCT_SUBSTATUS; not set for a product that
// reported none). Slots: 14 AntivirusScanSubstatus, 15 AntivirusSettingsSubstatus,
// 16 AntivirusProtectionUpdateSubstatus, 17 FirewallDomainProfileSubstatus, 18
// FirewallPrivateProfileSubstatus, 19 FirewallPublicProfileSubstatus.
struct IWscProduct2 : public IWscProduct {
    virtual HRESULT STDMETHODCALLTYPE get_AntivirusScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_AntivirusSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_AntivirusProtectionUpdateSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_FirewallDomainProfileSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_FirewallPrivateProfileSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_FirewallPublicProfileSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS* status) = 0;
};

// Slot 20: AntivirusDaysUntilExpired.
struct IWscProduct3 : public IWscProduct2 {
    virtual HRESULT STDMETHODCALLTYPE get_AntivirusDaysUntilExpired(DWORD* days) = 0;
};

// The products of one kind. Slots: 7 Initialize (WSC_SECURITY_PROVIDER_ANTIVIRUS, _ANTISPYWARE or
// _FIREWALL, not combined; once per object), 8 Count, 9 Item (0-based).
struct IWSCProductList : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Initialize(ULONG provider) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(ULONG index, IWscProduct** product) = 0;
};

__CRT_UUID_DECL(IWscProduct, 0x8C38232E, 0x3A45, 0x4A27, 0x92, 0xB0, 0x1A, 0x16, 0xA9, 0x75, 0xF6, 0x69)
__CRT_UUID_DECL(IWscProduct2, 0xF896CA54, 0xFE09, 0x4403, 0x86, 0xD4, 0x23, 0xCB, 0x48, 0x8D, 0x81, 0xD8)
__CRT_UUID_DECL(IWscProduct3, 0x55536524, 0xD1D1, 0x4726, 0x8C, 0x7C, 0x04, 0x99, 0x6A, 0x19, 0x04, 0xE7)
__CRT_UUID_DECL(IWSCProductList, 0x722A338C, 0x6E8E, 0x4E72, 0xAC, 0x27, 0x14, 0x17, 0xFB, 0x0C, 0x81, 0xC2)
