/*
 * Turns the failure record of a module call into a thrown exception, or returns quietly when the
 * kind is none.
 */
#include "framework/module_failure.h"

#include <new>
#include <stdexcept>
#include <system_error>

namespace ksn::mi {

void raise_module_failure(const module_failure& failure) {
    switch (failure.kind) {
        case module_failure::none:
            return;
        case module_failure::invalid_argument:
            throw std::invalid_argument(failure.message);
        case module_failure::system_error:
            throw std::system_error(failure.code, std::system_category(), failure.message);
        case module_failure::bad_alloc:
            throw std::bad_alloc();
        // Kinds without a case of their own still raise, so an unfamiliar value is never taken for
        // success.
        default:
            throw std::runtime_error(failure.message);
    }
}

}  // namespace ksn::mi
