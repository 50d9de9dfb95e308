#pragma once
// The requests of newer Windows 10 builds: to become the default antivirus, and two substatus values.

#include "reporting/isv_client.h"

#include <cstdint>

namespace ksn::wsc {

// Asks Security Center to make the antivirus the default product, when Windows enforces a default one.
// Raises `error` 775 before Windows 10 build 15014, and the HRESULT of a failed call.
void make_default_request();
// Never raise: failures are logged. Before Windows 10 build 16299 they only log that they are not supported.
void update_settings_substatus(std::uint32_t value) noexcept;
void update_protection_substatus(std::uint32_t value) noexcept;
// One substatus value through IWscAVStatus4, repairing the registration; raises on failure.
void send_substatus(std::uint32_t value, substatus_method method);

}  // namespace ksn::wsc
