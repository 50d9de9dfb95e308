#pragma once
// The class factory of the stand-in's CLSID_WbemLocator: one static instance for the process, whose
// references count with the module's objects.

#include "locator.h"
#include "standin_common/static_class_factory.h"
#include "wmi_calls.h"

namespace seccenter {

using locator_factory = standin::static_class_factory<locator::create, wmi_objects_in_use>;

}  // namespace seccenter
