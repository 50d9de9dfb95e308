#pragma once
// The Security Center service (wscsvc) as its clients see it through the service control manager.

#include <windows.h>

#include <string>

namespace seccenter {

inline constexpr const wchar_t* service_name = L"wscsvc";

// The service's current state (SERVICE_RUNNING...), or 0 when it is not installed or cannot be queried.
DWORD service_state();
// The same of another service (WinDefend...).
DWORD service_state(const wchar_t* name);
// The running service holds this named event open; asking for it is much cheaper than a query of the
// service control manager, which costs several milliseconds under Wine on every ISV call.
inline constexpr const wchar_t* running_marker_name = L"Global\\SecurityCenterStandIn.Running";
inline bool service_running() {
    const HANDLE marker = OpenEventW(SYNCHRONIZE, FALSE, running_marker_name);
    if (!marker)
        return false;
    CloseHandle(marker);
    return true;
}
// The service's start type (SERVICE_AUTO_START, SERVICE_DISABLED...), or nothing when it is not installed.
bool service_start_type(DWORD& start_type);

// Each answers ERROR_SUCCESS or the system error code. Start and stop wait (up to timeout_ms) until the
// service has reached the state; a service already in it counts as done.
DWORD start_service(DWORD timeout_ms);
DWORD stop_service(DWORD timeout_ms);
DWORD set_service_start_type(DWORD start_type);

// "running", "stopped", "start pending"... for a SERVICE_* state; "not installed" for 0.
const wchar_t* service_state_name(DWORD state);
// "auto", "demand", "disabled"...
const wchar_t* start_type_name(DWORD start_type);

}  // namespace seccenter
