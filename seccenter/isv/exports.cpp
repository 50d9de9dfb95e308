// The exports of the in-process server (names fixed by wscisvif.def): the class object and the
// registration of CLSID_WscIsv (InprocServer32, ThreadingModel Both).
#include <windows.h>
#include <objbase.h>

#include <string>

#include "class_factory.h"
#include "isv_object.h"
#include "ksn/sysutil/scoped_handle.h"

namespace {

HMODULE this_module = nullptr;
seccenter::class_factory factory;

constexpr const wchar_t* class_key = L"CLSID\\{F2102C37-90C3-450C-B3F6-92BE1693BDF2}";

HRESULT set_string(HKEY parent, const wchar_t* subkey, const wchar_t* name, const std::wstring& value) {
    ksn::sysutil::unique_hkey key;
    LSTATUS status = RegCreateKeyExW(parent, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return HRESULT_FROM_WIN32(status);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        this_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_WscIsv))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

HRESULT WINAPI DllCanUnloadNow() {
    return seccenter::isv_object::live_objects() == 0 && seccenter::class_factory::in_use() == 0 ? S_OK
                                                                                                 : S_FALSE;
}

HRESULT WINAPI DllRegisterServer() {
    try {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(this_module, path, MAX_PATH);
        if (length == 0 || length == MAX_PATH)
            return HRESULT_FROM_WIN32(GetLastError());
        const std::wstring server_key = std::wstring(class_key) + L"\\InprocServer32";
        HRESULT result = set_string(HKEY_CLASSES_ROOT, class_key, nullptr, L"Security Center ISV");
        if (SUCCEEDED(result))
            result = set_string(HKEY_CLASSES_ROOT, server_key.c_str(), nullptr, path);
        if (SUCCEEDED(result))
            result = set_string(HKEY_CLASSES_ROOT, server_key.c_str(), L"ThreadingModel", L"Both");
        return result;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT WINAPI DllUnregisterServer() {
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return HRESULT_FROM_WIN32(status);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, class_key);
    return S_OK;
}

}  // extern "C"
