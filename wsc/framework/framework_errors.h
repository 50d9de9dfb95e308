#pragma once
// Fixed-message failures of the module and lifetime frameworks.

#include "framework/exceptions.h"

namespace ksn::mi {

// The imports of a module library (settings or log module) could not be bound.
class load_dll_imports_failed : public exceptions::error {
public:
    [[gnu::noinline]] load_dll_imports_failed()
        : error(__builtin_return_address(0), -1, "Could not load dll imports") {}
};

}  // namespace ksn::mi

namespace ksn::lifetime {

// A lifetime-managed object was asked for after its at-exit action ended it.
class object_already_destroyed : public exceptions::error {
public:
    [[gnu::noinline]] object_already_destroyed()
        : error(__builtin_return_address(0), -1, "Object was already destroyed") {}
};

// A lifetime-managed object failed to be made; every user after the first sees this.
class object_creation_error : public exceptions::error {
public:
    [[gnu::noinline]] object_creation_error()
        : error(__builtin_return_address(0), -1, "Object creation failed") {}
};

}  // namespace ksn::lifetime
