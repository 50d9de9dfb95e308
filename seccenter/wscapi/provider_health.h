#pragma once
// WscGetSecurityProviderHealth's answer for a set of WSC_SECURITY_PROVIDER bits. For the antivirus,
// antispyware and firewall: good when the registered provider of that kind is on (and its signatures are
// up to date, for those that have them), snoozed when it is snoozed, poor when it is off, expired or has
// reported nothing, not monitored when none is registered. The other categories (automatic updates,
// Internet settings, user account control, the service) are good unless the prefix says otherwise: a
// DWORD health value under HKLM\SOFTWARE\SecurityCenterStandIn\Health named AutoUpdateSettings,
// InternetSettings, UserAccountControl or Service. A combination answers its worst member (poor, then
// snoozed, then not monitored, then good). Raises std::system_error when the store cannot be read.

#include <windows.h>

#include "wsc_isv.h"

namespace seccenter {

WSC_SECURITY_PROVIDER_HEALTH providers_health(DWORD providers);

}  // namespace seccenter
