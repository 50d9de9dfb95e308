#pragma once
// The instances a Security Center class shows: in the published view (wmi_schema.h) one per product
// Security Center lists of the class's kind (Windows' own, then the registered ones; Windows Firewall is
// not among them), derived from the ISV store; otherwise those the product wrote (PutInstance).

#include <vector>

#include "common/wmi_store.h"
#include "wmi_schema.h"

namespace seccenter {

// Each instance's properties, by the class's property names.
std::vector<std::vector<wmi_property>> instances_of(security_center_namespace which,
                                                    const wmi_class_schema& schema);

}  // namespace seccenter
