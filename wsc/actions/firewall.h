#pragma once
// Starting the product's firewall through its library, ksnData.dll.

namespace ksn::wsc {

// Logs "Starting FW.", loads ksnData.dll by its full path (the program folder's, else the system
// folder's; -1 "cannot load ksnData.dll"), gets the firewall (its status with "cannot get firewall"),
// starts it with 0 (its status with "start firewall error") and frees it with ksnFreeFirewall(0) once it
// was got; the library is unloaded on every path.
void start_firewall();

}  // namespace ksn::wsc
