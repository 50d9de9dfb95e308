#include "wine_locator.h"

#include <wrl/client.h>

#include <string>

namespace seccenter {

namespace {

using get_class_object = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

// Loaded once by its full path (the registration now names the stand-in) and kept for the life of the
// process: objects it handed out may outlive any one locator.
HMODULE wine_wmi_module() noexcept {
    static const HMODULE module = [] {
        wchar_t folder[MAX_PATH];
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return HMODULE{};
        return LoadLibraryW((std::wstring(folder, length) + L"\\wbem\\wbemprox.dll").c_str());
    }();
    return module;
}

}  // namespace

HRESULT create_wine_locator(IWbemLocator** out) noexcept {
    *out = nullptr;
    const HMODULE module = wine_wmi_module();
    if (!module)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    const auto entry = reinterpret_cast<get_class_object>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (!entry)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    Microsoft::WRL::ComPtr<IClassFactory> factory;
    const HRESULT result =
        entry(CLSID_WbemLocator, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(result))
        return result;
    return factory->CreateInstance(nullptr, IID_IWbemLocator, reinterpret_cast<void**>(out));
}

}  // namespace seccenter
