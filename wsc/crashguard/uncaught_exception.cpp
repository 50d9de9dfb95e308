#include "crashguard/uncaught_exception.h"

#include "crashguard/fatal_throw.h"

#include <cxxabi.h>

#include <typeinfo>

namespace ksn::crashguard {

void terminate_with_structured_exception() noexcept {
    const std::exception_ptr current = std::current_exception();
    // In this runtime an exception_ptr is the address of the thrown object and nothing else.
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    void* const object = current ? *reinterpret_cast<void* const*>(&current) : nullptr;
    raise_uncaught(object, current ? abi::__cxa_current_exception_type() : nullptr);
}

}  // namespace ksn::crashguard
