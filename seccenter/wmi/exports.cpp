// The exports of the stand-in's WMI locator (names fixed by wscwmi.def): the class object of
// CLSID_WbemLocator and its registration (InprocServer32, ThreadingModel Both), which takes the place of
// Wine's wbemprox.dll; unregistering gives the class back to Wine's.
#include <windows.h>
#include <objbase.h>
#include <wbemcli.h>

#include <string>

#include "class_factory.h"
#include "ksn/sysutil/scoped_handle.h"
#include "wmi_calls.h"

namespace {

HMODULE this_module = nullptr;
seccenter::locator_factory factory;

constexpr const wchar_t* class_key = L"CLSID\\{4590F811-1D3A-11D0-891F-00AA004B2E24}";
constexpr const wchar_t* server_key = L"CLSID\\{4590F811-1D3A-11D0-891F-00AA004B2E24}\\InprocServer32";

HRESULT set_string(const wchar_t* subkey, const wchar_t* name, const std::wstring& value) {
    ksn::sysutil::unique_hkey key;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return HRESULT_FROM_WIN32(status);
}

HRESULT register_server(const std::wstring& path) {
    HRESULT result = set_string(class_key, nullptr, L"WBEM Locator");
    if (SUCCEEDED(result))
        result = set_string(server_key, nullptr, path);
    if (SUCCEEDED(result))
        result = set_string(server_key, L"ThreadingModel", L"Both");
    return result;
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
    if (!IsEqualCLSID(clsid, CLSID_WbemLocator))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

HRESULT WINAPI DllCanUnloadNow() {
    return seccenter::wmi_objects_in_use.load() == 0 ? S_OK : S_FALSE;
}

HRESULT WINAPI DllRegisterServer() {
    try {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(this_module, path, MAX_PATH);
        if (length == 0 || length == MAX_PATH)
            return HRESULT_FROM_WIN32(GetLastError());
        return register_server(std::wstring(path, length));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT WINAPI DllUnregisterServer() {
    try {
        wchar_t folder[MAX_PATH];
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return HRESULT_FROM_WIN32(GetLastError());
        return register_server(std::wstring(folder, length) + L"\\wbem\\wbemprox.dll");
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // extern "C"
