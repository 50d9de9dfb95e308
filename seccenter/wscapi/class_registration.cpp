// wscapi.dll as an in-process COM server of CLSID_WSCProductList (exports fixed by wscapi.def): Windows 8
// and later register it (InprocServer32 wscapi.dll, ThreadingModel Both). DllRegisterServer registers it
// on those versions and removes it on older ones, so that a prefix has the class of the version it reports.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "common/windows_version.h"
#include "product_list.h"
#include "standin_common/static_class_factory.h"
#include "ksn/sysutil/scoped_handle.h"

namespace {

HMODULE this_module = nullptr;
standin::static_class_factory<seccenter::create_product_list, seccenter::product_objects_in_use> factory;

constexpr const wchar_t* class_key = L"CLSID\\{17072F7B-9ABE-4A74-A261-1EB76B55107A}";

HRESULT set_string(const std::wstring& subkey, const wchar_t* name, const std::wstring& value) {
    ksn::sysutil::unique_hkey key;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                     key.put(), nullptr);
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
    if (!IsEqualCLSID(clsid, CLSID_WSCProductList))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

// Only COM's own load of the module is at stake: a client that loaded wscapi.dll for its exports holds its
// own reference.
HRESULT WINAPI DllCanUnloadNow() {
    return seccenter::product_objects_in_use.load() == 0 ? S_OK : S_FALSE;
}

HRESULT WINAPI DllRegisterServer() {
    try {
        if (!seccenter::windows_8_or_later()) {
            const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                return HRESULT_FROM_WIN32(status);
            RegDeleteKeyW(HKEY_CLASSES_ROOT, class_key);
            return S_OK;
        }
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(this_module, path, MAX_PATH);
        if (length == 0 || length == MAX_PATH)
            return HRESULT_FROM_WIN32(GetLastError());
        const std::wstring server_key = std::wstring(class_key) + L"\\InprocServer32";
        HRESULT result = set_string(class_key, nullptr, L"WSCProductList Class");
        if (SUCCEEDED(result))
            result = set_string(server_key, nullptr, std::wstring(path, length));
        if (SUCCEEDED(result))
            result = set_string(server_key, L"ThreadingModel", L"Both");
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
