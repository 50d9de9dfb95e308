#include "service_control.h"

#include <vector>

#include "ksn/sysutil/scoped_handle.h"

namespace seccenter {

using ksn::sysutil::unique_sc_handle;

namespace {

// Wine's service control client sporadically fails OpenServiceW and QueryServiceStatus with
// ERROR_INVALID_HANDLE when several threads of a process use it at once; such a failure is retried.
constexpr int attempts = 50;

bool transient(DWORD error) {
    return error == ERROR_INVALID_HANDLE;
}

unique_sc_handle open_service(DWORD access, const wchar_t* name = service_name) {
    for (int attempt = 1;; ++attempt) {
        const unique_sc_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        unique_sc_handle service(manager ? OpenServiceW(manager.get(), name, access) : nullptr);
        if (service || !transient(GetLastError()) || attempt == attempts)
            return service;
        Sleep(1);
    }
}

// Waits until the service leaves its pending states; answers its final state, or 0 on failure.
DWORD wait_for_state(SC_HANDLE service, DWORD wanted, DWORD timeout_ms) {
    // The tick count is 64 bits wide, so the deadline does not wrap on a long-running system.
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status))
            return 0;
        // At the deadline the current state is returned even if it is not the wanted one, so
        // callers must compare. A timeout of 0 still makes one query.
        if (status.dwCurrentState == wanted || GetTickCount64() >= deadline)
            return status.dwCurrentState;
        Sleep(20);
    }
}

}  // namespace

DWORD service_state() {
    return service_state(service_name);
}

DWORD service_state(const wchar_t* name) {
    for (int attempt = 1;; ++attempt) {
        const unique_sc_handle service = open_service(SERVICE_QUERY_STATUS, name);
        if (!service)
            return 0;
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service.get(), &status))
            return status.dwCurrentState;
        if (!transient(GetLastError()) || attempt == attempts)
            return 0;
        Sleep(1);
    }
}

bool service_start_type(DWORD& start_type) {
    const unique_sc_handle service = open_service(SERVICE_QUERY_CONFIG);
    if (!service)
        return false;
    DWORD needed = 0;
    // This call is expected to fail: it only asks for the size, which varies because the
    // configuration's strings are stored behind the structure.
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    // If no size came back, the buffer still has room for the bare structure, and the second call
    // decides the outcome.
    std::vector<BYTE> buffer(needed ? needed : sizeof(QUERY_SERVICE_CONFIGW));
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size()), &needed))
        return false;
    // Written only on success; on failure the caller's variable keeps its value.
    start_type = config->dwStartType;
    return true;
}

DWORD start_service(DWORD timeout_ms) {
    // The query right is for wait_for_state, which polls through this handle.
    const unique_sc_handle service = open_service(SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service)
        return GetLastError();
    // A service already running is not an error; it goes on to the wait, which also covers one
    // that is still starting.
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return GetLastError();
    // A failed status query answers 0 and is therefore reported as a timeout too.
    return wait_for_state(service.get(), SERVICE_RUNNING, timeout_ms) == SERVICE_RUNNING
               ? ERROR_SUCCESS
               : ERROR_SERVICE_REQUEST_TIMEOUT;
}

DWORD stop_service(DWORD timeout_ms) {
    const unique_sc_handle service = open_service(SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service)
        return GetLastError();
    SERVICE_STATUS status{};
    // An accepted stop request only begins the stop, hence the wait below. An inactive service
    // passes through to it as well.
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
        return GetLastError();
    return wait_for_state(service.get(), SERVICE_STOPPED, timeout_ms) == SERVICE_STOPPED
               ? ERROR_SUCCESS
               : ERROR_SERVICE_REQUEST_TIMEOUT;
}

DWORD set_service_start_type(DWORD start_type) {
    const unique_sc_handle service = open_service(SERVICE_CHANGE_CONFIG);
    if (!service)
        return GetLastError();
    // SERVICE_NO_CHANGE and the null pointers leave the rest of the configuration as it is.
    if (!ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, start_type, SERVICE_NO_CHANGE, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return GetLastError();
    return ERROR_SUCCESS;
}

const wchar_t* service_state_name(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return L"stopped";
        case SERVICE_START_PENDING:
            return L"start pending";
        case SERVICE_STOP_PENDING:
            return L"stop pending";
        case SERVICE_RUNNING:
            return L"running";
        case SERVICE_CONTINUE_PENDING:
            return L"continue pending";
        case SERVICE_PAUSE_PENDING:
            return L"pause pending";
        case SERVICE_PAUSED:
            return L"paused";
        // Reached by 0, which service_state also answers when a query fails.
        default:
            return L"not installed";
    }
}

const wchar_t* start_type_name(DWORD start_type) {
    switch (start_type) {
        case SERVICE_BOOT_START:
            return L"boot";
        case SERVICE_SYSTEM_START:
            return L"system";
        case SERVICE_AUTO_START:
            return L"auto";
        case SERVICE_DEMAND_START:
            return L"demand";
        case SERVICE_DISABLED:
            return L"disabled";
        default:
            return L"unknown";
    }
}

}  // namespace seccenter
