#pragma once
// The six product operations the service commands call: register, unregister and report the antivirus
// with the antispyware, and the firewall. Where Security Center has no ISV interfaces (Windows 5.x, 6.0
// without a service pack) each one writes or deletes the product's WMI instances instead (wmi_writer.h):
// AntiVirusProduct, from major version 6 also AntiSpywareProduct, and FirewallProduct; a registration is
// the state on with current signatures. There every failure ends the operation, and the Defender switch,
// the threads and the substatus values below do not take part.

#include "vocabulary/product_state.h"

#include <cstdint>

namespace ksn::wsc {

void register_av_as();
// Then lets Windows Defender take over again (on the Windows versions where it stepped aside).
void unregister_av_as();
// Reports the antivirus and the antispyware at once on two threads (their failures are only logged), then
// switches Windows Defender off when the state is on, then sends the three substatus values (Windows 10
// build 16299 and later).
void update_av_as(prod_state state, signature_status signatures, std::uint32_t scan_substatus,
                  std::uint32_t settings_substatus, std::uint32_t protection_substatus);
void register_firewall();
void unregister_firewall();
void update_firewall(prod_state state);

}  // namespace ksn::wsc
