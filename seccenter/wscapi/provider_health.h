#pragma once
// WscGetSecurityProviderHealth's answer for a set of WSC_SECURITY_PROVIDER bits.
// The antivirus, antispyware and firewall: the health of the kind's best product among those Security
// Center lists (public_view.h), Windows' own included: good when it is on (and its signatures are up to
// date, for the kinds that have them), snoozed when it is snoozed, poor when it is off or expired or has
// reported nothing. A kind without any product is poor: Security Center counts what it cannot detect as
// red. From Windows 10 1607 (build 14393) on Security Center tracks the antivirus but not the antispyware:
// that kind answers not monitored.
// The other categories (automatic updates, Internet settings, user account control, the service) are good
// unless the prefix says otherwise: a DWORD health value under HKLM\SOFTWARE\SecurityCenterStandIn\Health
// named AutoUpdateSettings, InternetSettings, UserAccountControl or Service.
// A combination answers its worst member (poor, then snoozed, then not monitored, then good). Raises
// std::system_error when the store cannot be read.

#include <windows.h>

#include "wsc_isv.h"

namespace seccenter {

WSC_SECURITY_PROVIDER_HEALTH providers_health(DWORD providers);

}  // namespace seccenter
