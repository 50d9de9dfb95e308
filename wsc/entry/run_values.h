#pragma once
// Setting the process-wide values of a run (entry/process_values.h) from the resolved brand.

#include "branding/brand_info.h"

namespace ksn::entry {

// The Security Center instance GUID of the brand. InvalidBrand raises `fatal` (-1) "InvalidBrand occured
// while resolving INSTANCE_GUID", every brand without a GUID (the third brand) `fatal` (-1) "An unknown
// brand occured while resolving INSTANCE_GUID".
const wchar_t* instance_guid_of(branding::Brand brand);

// product_display_name, company_name, wsc_registry_subkey and instance_guid, in this order.
void set_process_values();

}  // namespace ksn::entry
