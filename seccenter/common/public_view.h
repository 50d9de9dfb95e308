#pragma once
// What Security Center publishes of the registered products, derived from the ISV store: the instances of
// root\SecurityCenter2 on Windows 6.0 with a service pack and later, and the product list of Windows 8 and
// later (CLSID_WSCProductList). Read-only: products change it only through the ISV interfaces.

#include <windows.h>

#include <optional>
#include <string>

#include "product_kind.h"
#include "store.h"

namespace seccenter {

struct public_product {
    product_kind kind{};
    std::wstring display_name;
    std::wstring instance_guid;
    std::wstring product_exe;    // the path given at registration
    std::wstring reporting_exe;  // the image of the process that registered
    std::wstring timestamp;      // RFC 1123, the last status change
    DWORD product_state = 0;     // productState, as Windows encodes it (product_state_value)
    DWORD state = 1;             // WSC_SECURITY_PRODUCT_STATE (off until reported)
    bool signatures_up_to_date = false;
};

// The registered provider of the kind as Security Center publishes it, or nothing.
std::optional<public_product> published_product(product_kind kind);
public_product published_product(const provider_record& record);

// productState: bits 16-23 the provider (firewall 0x01, antivirus 0x04, antispyware 0x08), bits 12-15 the
// state (0 off, 1 on, 2 snoozed, 3 expired), bits 4-7 the signatures (0 up to date, 1 out of date; a
// firewall has none). A state or signatures not reported count as off and out of date.
DWORD product_state_value(const provider_record& record);

// "Fri, 18 Dec 2026 21:55:00 GMT" for FILETIME ticks; empty for 0.
std::wstring rfc1123_time(std::uint64_t ticks);

}  // namespace seccenter
