// A wsc.dll doing only what a run must ask of the platform, without the library: a window class (the
// process-wide value store) and the multithreaded COM apartment for every run; for a svc command also, for
// each of the six Security Center calls of an update, the service query and an instance of the Security
// Center server, released unused (or, with /calls, after making the call: the Security Center's own work).
// scripts/bench measures the relay with it to show how much of a run is the platform's.
#include "wsc_isv.h"

#include <objbase.h>
#include <windows.h>
#include <wrl/client.h>

#include <cwchar>
#include <thread>

namespace {

bool wscsvc_queried_once() {
    const SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    const SC_HANDLE service = OpenServiceW(manager, L"wscsvc", SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    const bool queried = service && QueryServiceStatus(service, &status);
    const DWORD error = GetLastError();
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    SetLastError(error);
    return queried;
}

// Asked again, as the library does, when Wine's service manager answers ERROR_INVALID_HANDLE to queries
// from two threads at once.
bool wscsvc_queried() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (wscsvc_queried_once())
            return true;
        if (GetLastError() != ERROR_INVALID_HANDLE)
            return false;
    }
    return false;
}

// The six Security Center calls of an update, in its order: the antivirus and antispyware status, the three
// substatus values, the firewall status.
enum class call { av_status, as_status, scan, settings, protection_update, fw_status };

HRESULT make_call(IUnknown* instance, call which) {
    switch (which) {
        case call::av_status:
            return static_cast<IWscAVStatus4*>(instance)->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE);
        case call::as_status:
            return static_cast<IWscASStatus*>(instance)->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE);
        case call::scan:
            return static_cast<IWscAVStatus4*>(instance)->UpdateScanSubstatus(
                WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION);
        case call::settings:
            return static_cast<IWscAVStatus4*>(instance)->UpdateSettingsSubstatus(
                WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION);
        case call::protection_update:
            return static_cast<IWscAVStatus4*>(instance)->UpdateProtectionUpdateSubstatus(
                WSC_SECURITY_PRODUCT_SUBSTATUS_NO_ACTION);
        case call::fw_status:
            return static_cast<IWscFWStatus*>(instance)->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON);
    }
    return E_INVALIDARG;
}

const IID& interface_of(call which) {
    switch (which) {
        case call::as_status:
            return IID_IWscASStatus;
        case call::fw_status:
            return IID_IWscFWStatus;
        default:
            return IID_IWscAVStatus4;
    }
}

// The service query and an instance made and released, as before each Security Center call; with
// `calling`, the call made as well (what Security Center itself does for it).
bool instance_made(call which, bool calling) {
    if (!wscsvc_queried())
        return false;
    Microsoft::WRL::ComPtr<IUnknown> instance;
    if (FAILED(CoCreateInstance(CLSID_WscIsv, nullptr, CLSCTX_INPROC_SERVER, interface_of(which),
                                reinterpret_cast<void**>(instance.GetAddressOf()))))
        return false;
    return !calling || SUCCEEDED(make_call(instance.Get(), which));
}

}  // namespace

extern "C" int __stdcall run(const wchar_t* command_line) {
    WNDCLASSEXW anchor{};
    anchor.cbSize = sizeof anchor;
    anchor.lpfnWndProc = DefWindowProcW;
    anchor.hInstance = GetModuleHandleW(nullptr);
    anchor.lpszClassName = L"{A0C5E1B2-4F3D-4E8A-9B7C-6D5E4F3A2B1C}";
    if (!RegisterClassExW(&anchor))
        return 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 2;
    if (!std::wcsstr(command_line, L"/svc")) {
        CoUninitialize();
        return 0;
    }
    // As an update does: the antivirus and antispyware calls at once, then the three substatus calls and
    // the firewall's one after the other.
    // With the option /calls the floor makes the six calls too.
    const bool calling = std::wcsstr(command_line, L"/calls") != nullptr;
    bool made = true;
    {
        bool antispyware = false;
        std::thread worker([&] { antispyware = instance_made(call::as_status, calling); });
        made = instance_made(call::av_status, calling);
        worker.join();
        made = made && antispyware;
    }
    for (const call which : {call::scan, call::settings, call::protection_update, call::fw_status})
        made = made && instance_made(which, calling);
    CoUninitialize();
    return made ? 0 : 3;
}
