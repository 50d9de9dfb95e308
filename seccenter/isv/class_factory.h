#pragma once
// The class factory of CLSID_WscIsv: one static instance for the process.

#include <atomic>

#include "isv_object.h"
#include "standin_common/static_class_factory.h"

namespace seccenter {

// References and locks held by clients of the factory (DllCanUnloadNow).
inline std::atomic<long> class_factory_in_use{0};

using class_factory = standin::static_class_factory<isv_object::create, class_factory_in_use>;

}  // namespace seccenter
