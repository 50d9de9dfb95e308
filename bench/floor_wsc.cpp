// A wsc.dll doing only what a run must ask of the platform, without the library: a window class (the
// process-wide value store) and the multithreaded COM apartment for every run; for a svc command also, for
// each of the six Security Center calls of an update, the service query and an instance of the Security
// Center server, released unused. scripts/bench measures the relay with it to show how much of a run is
// the platform's.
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

// The service query and an instance made and released, as before each Security Center call.
bool instance_made(const IID& iid) {
    if (!wscsvc_queried())
        return false;
    Microsoft::WRL::ComPtr<IUnknown> instance;
    return SUCCEEDED(CoCreateInstance(CLSID_WscIsv, nullptr, CLSCTX_INPROC_SERVER, iid,
                                      reinterpret_cast<void**>(instance.GetAddressOf())));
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
    bool made = true;
    {
        bool antispyware = false;
        std::thread worker([&] { antispyware = instance_made(IID_IWscASStatus); });
        made = instance_made(IID_IWscAVStatus4);
        worker.join();
        made = made && antispyware;
    }
    for (const IID* iid : {&IID_IWscAVStatus4, &IID_IWscAVStatus4, &IID_IWscAVStatus4, &IID_IWscFWStatus})
        made = made && instance_made(*iid);
    CoUninitialize();
    return made ? 0 : 3;
}
