#pragma once
// Whether this process is the installed relay. The service mode registers the running image with Security
// Center, which later starts it, and the elevated relaunch shows the running image in the elevation
// prompt: both act only from wsc_relay.exe in the brand's program folder, never from a copy a user placed
// beside a wsc.dll of their own.

namespace ksn::branding {

// Raises `error` 5 "not the installed relay: '%ls' (installed: '%ls')" with this process's image path
// and the installed relay's path, unless they name the same file: the program folder (GetProgramFolder,
// whose failure is raised as it is) followed by "\wsc_relay.exe", compared in long form, ignoring the case
// of A to Z.
void RefuseUnlessInstalledRelay();

// For test hosts only: the file name the installed relay has in the program folder (null: "wsc_relay.exe"),
// so that a host with the library inside can stand in for it there.
void SetInstalledRelayName(const wchar_t* name);

}  // namespace ksn::branding
