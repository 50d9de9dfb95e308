#pragma once
// Windows services through the service control manager.

#include <windows.h>

#include <cstdint>
#include <string>

namespace ksn::sysutil {

// The current state (SERVICE_STOPPED 1 ... SERVICE_RUNNING 4) of the Security Center service "wscsvc".
std::uint32_t wscsvc_state();

// Brings service `name` towards `target_state`: starts it (control code 0) or sends it `control_code`,
// unless it is already in `pending_state` or `target_state`, then waits up to `timeout_ms` (0: no wait),
// polling every 100 ms. Answers whether the target state was seen in time (true without a wait); a
// service in `pending_state` that shows no progress (a new checkpoint or state) within its wait hint (at
// least 2 s), once the wait has lasted 30 s, is given up at once, logged, and answers false, as a start
// that stopped again does.
// A service whose registry key is missing gets a temporary key with ErrorControl, Start and Type for the
// length of the attempt. Failures raise `error` with GetLastError and a message naming the service.
bool change_service_state(const std::wstring& name, DWORD access, DWORD control_code, DWORD pending_state,
                          DWORD target_state, DWORD timeout_ms);

// Sends the stop control without waiting.
bool stop_service(const std::wstring& name);
// Starts the service and waits up to `timeout_ms` (0: no wait) for it to run.
bool start_service(const std::wstring& name, DWORD timeout_ms);

}  // namespace ksn::sysutil
