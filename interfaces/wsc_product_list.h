#pragma once
// Security Center's public product list (Windows 8 and later), as Microsoft's iwscapi.h documents it:
// CLSID_WSCProductList, an in-process class of wscapi.dll, with IWSCProductList and IWscProduct, declared
// here because mingw-w64 ships no iwscapi.h. One declaration serves the stand-in's wscapi.dll and the
// clients in the tests.
//
// Both interfaces are dual: they derive from IDispatch (slots 3 to 6), so their own methods start at slot
// 7, in the order listed. Methods are __stdcall (STDMETHODCALLTYPE).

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

// The products of one kind. Slots: 7 Initialize (WSC_SECURITY_PROVIDER_ANTIVIRUS, _ANTISPYWARE or
// _FIREWALL, not combined; once per object), 8 Count, 9 Item (0-based).
struct IWSCProductList : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Initialize(ULONG provider) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(ULONG index, IWscProduct** product) = 0;
};

__CRT_UUID_DECL(IWscProduct, 0x8C38232E, 0x3A45, 0x4A27, 0x92, 0xB0, 0x1A, 0x16, 0xA9, 0x75, 0xF6, 0x69)
__CRT_UUID_DECL(IWSCProductList, 0x722A338C, 0x6E8E, 0x4E72, 0xAC, 0x27, 0x14, 0x17, 0xFB, 0x0C, 0x81, 0xC2)
