// The Security Center service (wscsvc). Its running state is what the ISV server and wscapi consult:
// while it runs, Security Center answers; while it is stopped, every ISV call answers
// RPC_S_SERVER_UNAVAILABLE. It runs until the service control manager stops it.
#include <windows.h>

#include "common/service_control.h"
#include "ksn/sysutil/scoped_handle.h"

namespace {

SERVICE_STATUS_HANDLE status_handle = nullptr;
HANDLE stop_event = nullptr;
// Open exactly while the service counts as running (see service_running()).
HANDLE running_marker = nullptr;

void drop_running_marker() {
    if (HANDLE marker = InterlockedExchangePointer(&running_marker, nullptr))
        CloseHandle(marker);
}

void report(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    SetServiceStatus(status_handle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID) {
    switch (code) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            drop_running_marker();
            report(SERVICE_STOP_PENDING);
            SetEvent(stop_event);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI service_main(DWORD, LPWSTR*) {
    status_handle = RegisterServiceCtrlHandlerExW(L"wscsvc", control, nullptr);
    if (!status_handle)
        return;
    const ksn::sysutil::unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        report(SERVICE_STOPPED);
        return;
    }
    stop_event = event.get();
    running_marker = CreateEventW(nullptr, TRUE, FALSE, seccenter::running_marker_name);
    report(SERVICE_RUNNING);
    WaitForSingleObject(stop_event, INFINITE);
    drop_running_marker();
    report(SERVICE_STOPPED);
}

}  // namespace

int wmain() {
    wchar_t name[] = L"wscsvc";
    const SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table))
        return static_cast<int>(GetLastError());
    return 0;
}
