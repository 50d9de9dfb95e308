#pragma once
// The Security Center ISV interfaces (CLSID_WscIsv and its status interfaces), declared here because
// mingw-w64 ships no iwscapi.h. One declaration serves both sides: the library that reports to Security
// Center and the stand-in server that answers it.
//
// Every interface derives from IUnknown directly and lists its methods in slot order (IUnknown takes
// slots 0 to 2). Methods are __stdcall (STDMETHODCALLTYPE): on x86 a member function without it is
// thiscall and corrupts the stack.

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

// The state of a security product (UpdateStatus).
enum WSC_SECURITY_PRODUCT_STATE : DWORD {
    WSC_SECURITY_PRODUCT_STATE_ON = 0,
    WSC_SECURITY_PRODUCT_STATE_OFF = 1,
    WSC_SECURITY_PRODUCT_STATE_SNOOZED = 2,
    WSC_SECURITY_PRODUCT_STATE_EXPIRED = 3,
};

// The value of a substatus (scan, settings, protection update).
enum WSC_SECURITY_PRODUCT_SUBSTATUS : DWORD {
    WSC_SECURITY_PRODUCT_SUBSTATUS_NOT_SET = 0,
    WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION = 1,
    WSC_SECURITY_PRODUCT_SUBSTATUS_ACTION_RECOMMENDED = 2,
    WSC_SECURITY_PRODUCT_SUBSTATUS_ACTION_NEEDED = 3,
};

// The Security Center ISV server: an in-process class of Windows.
inline constexpr CLSID CLSID_WscIsv = {
    0xF2102C37, 0x90C3, 0x450C, {0xB3, 0xF6, 0x92, 0xBE, 0x16, 0x93, 0xBD, 0xF2}};

inline constexpr IID IID_IWscAVStatus = {
    0x3901A765, 0xAB91, 0x4BA9, {0xA5, 0x53, 0x5B, 0x85, 0x38, 0xDE, 0xB8, 0x40}};
inline constexpr IID IID_IWscAVStatus3 = {
    0xCF007CA2, 0xF5E3, 0x11E5, {0x9C, 0xE9, 0x5E, 0x55, 0x17, 0x50, 0x7C, 0x66}};
inline constexpr IID IID_IWscAVStatus4 = {
    0x4DCBAFAC, 0x29BA, 0x46B1, {0x80, 0xFC, 0xB8, 0xBD, 0xE3, 0xC0, 0xAE, 0x4D}};
inline constexpr IID IID_IWscASStatus = {
    0x024E9756, 0xBA6C, 0x4AD1, {0x83, 0x21, 0x87, 0xBA, 0xE7, 0x8F, 0xD0, 0xE3}};
inline constexpr IID IID_IWscFWStatus = {
    0x9B8F6C6E, 0x8A4A, 0x4891, {0xAF, 0x63, 0x1A, 0x2F, 0x50, 0x92, 0x40, 0x40}};

// The antivirus. Slots: 3 Register, 4 Unregister, 5 UpdateStatus, 6 InitiateOfflineCleaning,
// 7 NotifyUserForNearExpiration.
struct IWscAVStatus : public IUnknown {
    // Registers the product of this kind: the full path of its executable and its display name; the two
    // numbers are passed as 0.
    virtual HRESULT STDMETHODCALLTYPE Register(BSTR path, BSTR display_name, BOOL reserved1,
                                               BOOL reserved2) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
    // The product's state and whether its signatures are up to date (1) or out of date (0).
    virtual HRESULT STDMETHODCALLTYPE UpdateStatus(WSC_SECURITY_PRODUCT_STATE state,
                                                   BOOL signatures_up_to_date) = 0;
    // Slots 6 and 7 exist in the vtable; this project never calls them.
    virtual HRESULT STDMETHODCALLTYPE InitiateOfflineCleaning(LPWSTR executable, LPWSTR command_line) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyUserForNearExpiration(DWORD remaining_days) = 0;
};

// The antivirus with the default-product requests: slots 3 to 7 as IWscAVStatus, then
// 8 MakeDefaultProductRequest, 9 IsDefaultProductEnforced.
struct IWscAVStatus3 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Register(BSTR path, BSTR display_name, BOOL reserved1,
                                               BOOL reserved2) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateStatus(WSC_SECURITY_PRODUCT_STATE state,
                                                   BOOL signatures_up_to_date) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitiateOfflineCleaning(LPWSTR executable, LPWSTR command_line) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyUserForNearExpiration(DWORD remaining_days) = 0;
    virtual HRESULT STDMETHODCALLTYPE MakeDefaultProductRequest() = 0;
    // Whether Windows enforces a default product, so that a request to become it is worth making.
    virtual HRESULT STDMETHODCALLTYPE IsDefaultProductEnforced(BOOL* enforced) = 0;
};

// The antivirus with substatus values: slots 3 to 9 as IWscAVStatus3, then 10 UpdateScanSubstatus,
// 11 UpdateSettingsSubstatus, 12 UpdateProtectionUpdateSubstatus.
struct IWscAVStatus4 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Register(BSTR path, BSTR display_name, BOOL reserved1,
                                               BOOL reserved2) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateStatus(WSC_SECURITY_PRODUCT_STATE state,
                                                   BOOL signatures_up_to_date) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitiateOfflineCleaning(LPWSTR executable, LPWSTR command_line) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyUserForNearExpiration(DWORD remaining_days) = 0;
    virtual HRESULT STDMETHODCALLTYPE MakeDefaultProductRequest() = 0;
    virtual HRESULT STDMETHODCALLTYPE IsDefaultProductEnforced(BOOL* enforced) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS status) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS status) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    UpdateProtectionUpdateSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS status) = 0;
};

// The antispyware. Slots: 3 Register, 4 Unregister, 5 UpdateStatus.
struct IWscASStatus : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Register(BSTR path, BSTR display_name, BOOL reserved1,
                                               BOOL reserved2) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateStatus(WSC_SECURITY_PRODUCT_STATE state,
                                                   BOOL signatures_up_to_date) = 0;
};

// The firewall. Slots: 3 Register, 4 Unregister, 5 UpdateStatus (state only).
struct IWscFWStatus : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Register(BSTR path, BSTR display_name, BOOL reserved1,
                                               BOOL reserved2) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateStatus(WSC_SECURITY_PRODUCT_STATE state) = 0;
};

// __uuidof (and so IID_PPV_ARGS and ComPtr::As) for the interfaces.
__CRT_UUID_DECL(IWscAVStatus, 0x3901A765, 0xAB91, 0x4BA9, 0xA5, 0x53, 0x5B, 0x85, 0x38, 0xDE, 0xB8, 0x40)
__CRT_UUID_DECL(IWscAVStatus3, 0xCF007CA2, 0xF5E3, 0x11E5, 0x9C, 0xE9, 0x5E, 0x55, 0x17, 0x50, 0x7C, 0x66)
__CRT_UUID_DECL(IWscAVStatus4, 0x4DCBAFAC, 0x29BA, 0x46B1, 0x80, 0xFC, 0xB8, 0xBD, 0xE3, 0xC0, 0xAE, 0x4D)
__CRT_UUID_DECL(IWscASStatus, 0x024E9756, 0xBA6C, 0x4AD1, 0x83, 0x21, 0x87, 0xBA, 0xE7, 0x8F, 0xD0, 0xE3)
__CRT_UUID_DECL(IWscFWStatus, 0x9B8F6C6E, 0x8A4A, 0x4891, 0xAF, 0x63, 0x1A, 0x2F, 0x50, 0x92, 0x40, 0x40)

// wscapi.dll: change notifications and provider health. mingw-w64 has no wscapi.h; load the DLL at run time.
enum WSC_SECURITY_PROVIDER : DWORD {
    WSC_SECURITY_PROVIDER_FIREWALL = 0x1,
    WSC_SECURITY_PROVIDER_AUTOUPDATE_SETTINGS = 0x2,
    WSC_SECURITY_PROVIDER_ANTIVIRUS = 0x4,
    WSC_SECURITY_PROVIDER_ANTISPYWARE = 0x8,
    WSC_SECURITY_PROVIDER_INTERNET_SETTINGS = 0x10,
    WSC_SECURITY_PROVIDER_USER_ACCOUNT_CONTROL = 0x20,
    WSC_SECURITY_PROVIDER_SERVICE = 0x40,
    WSC_SECURITY_PROVIDER_ALL = 0x7F,
};

enum WSC_SECURITY_PROVIDER_HEALTH : DWORD {
    WSC_SECURITY_PROVIDER_HEALTH_GOOD = 0,
    WSC_SECURITY_PROVIDER_HEALTH_NOTMONITORED = 1,
    WSC_SECURITY_PROVIDER_HEALTH_POOR = 2,
    WSC_SECURITY_PROVIDER_HEALTH_SNOOZE = 3,
};

// WscRegisterForChanges(reserved (null), out registration handle, callback, callback context): the callback
// runs on a thread of wscapi when provider health may have changed and when the Security Center service
// starts or stops. WscUnRegisterChanges(handle): no callback runs after it returns.
using WscRegisterForChanges_function = HRESULT(WINAPI*)(LPVOID reserved, PHANDLE registration,
                                                        LPTHREAD_START_ROUTINE callback, PVOID context);
using WscUnRegisterChanges_function = HRESULT(WINAPI*)(HANDLE registration);
using WscGetSecurityProviderHealth_function = HRESULT(WINAPI*)(DWORD providers,
                                                               WSC_SECURITY_PROVIDER_HEALTH* health);
