#pragma once
// The caller's side of a suite module's boundary: a failure the module answered instead of raising is
// raised here again, in this module's runtime, as the standard exception the module caught.

#include "ksn/mi/module.h"

namespace ksn::mi {

// Raises `failure` when it holds one: std::invalid_argument, std::system_error (system category) or
// std::bad_alloc as the module raised it, std::runtime_error with the module's message for any other.
void raise_module_failure(const module_failure& failure);

}  // namespace ksn::mi
