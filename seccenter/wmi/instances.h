#pragma once
// The instances a Security Center class shows: in the published view (wmi_schema.h) one per registered
// provider of the class's kind, derived from the ISV store; otherwise those the product wrote (PutInstance).

#include <vector>

#include "common/wmi_store.h"
#include "wmi_schema.h"

namespace seccenter {

// Each instance's properties, by the class's property names.
std::vector<std::vector<wmi_property>> instances_of(security_center_namespace which,
                                                    const wmi_class_schema& schema);

}  // namespace seccenter
