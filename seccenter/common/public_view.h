#pragma once
// What Security Center publishes of the security products, derived from the ISV store and Windows' own
// products (windows_products.h): the instances of root\SecurityCenter2 on Windows 6.0 with a service pack
// and later, the product list of Windows 8 and later (CLSID_WSCProductList) and the providers' health.
// Read-only: products change it only through the ISV interfaces.

#include <windows.h>

#include <string>
#include <vector>

#include "product_kind.h"
#include "store.h"

namespace seccenter {

struct public_product {
    product_kind kind{};
    bool windows_own = false;  // one of Windows' own products
    bool in_wmi = true;        // listed in root\SecurityCenter2 too (Windows Firewall is not)
    std::wstring display_name;
    std::wstring instance_guid;
    std::wstring product_exe;    // pathToSignedProductExe: the path given at registration
    std::wstring reporting_exe;  // pathToSignedReportingExe: the image of the process that registered
    std::wstring timestamp;      // RFC 1123, the last change of its state
    DWORD product_state = 0;     // productState, as Windows encodes it
    DWORD state = 1;             // WSC_SECURITY_PRODUCT_STATE (off until reported)
    bool signatures_up_to_date = false;
    // WSC_SECURITY_PRODUCT_SUBSTATUS values as the product reported them; 0 (not set) otherwise.
    DWORD scan_substatus = 0;
    DWORD settings_substatus = 0;
    DWORD protection_update_substatus = 0;
    // The product of the kind that Security Center uses: the first registered third-party product that
    // reports on; else Windows' own product of the kind; else the first registered one.
    bool is_default = false;
};

// The kind's products as Security Center lists them: Windows' own first, then the registered products in
// the order they registered.
std::vector<public_product> published_products(product_kind kind);

// productState of a registered product: bits 16-23 the provider (firewall 0x01, antivirus 0x04,
// antispyware 0x08), bits 12-15 the state (0 off, 1 on, 2 snoozed, 3 expired), bits 4-7 the signatures
// (0 up to date, 1 out of date; a firewall has none). A state or signatures not reported count as off and
// out of date.
DWORD product_state_value(const provider_record& record);
// The state's bits 12-15 of productState.
DWORD product_state_bits(DWORD state);

// "Fri, 18 Dec 2026 21:55:00 GMT" for FILETIME ticks; empty for 0.
std::wstring rfc1123_time(std::uint64_t ticks);

}  // namespace seccenter
