#pragma once
// Turning the engine's file system shield provider on or off.

#include "actions/brela_library.h"

namespace ksn::wsc {

// Every provider named "FileSystemShield" (in any letter case), in list order: enabling resumes a paused
// one (state 2) and starts a stopped one (0); disabling stops every one not stopped. Raises the list
// call's status with "provider info failes", -1 "no providers returned" for a null list, and a provider
// call's status with "provider resume", "provider start" or "provider stop". The list is released on
// every path.
void set_shield_provider(const brela_library& library, bool enable);

}  // namespace ksn::wsc
