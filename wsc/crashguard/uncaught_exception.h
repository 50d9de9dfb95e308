#pragma once
// C++ exceptions that nobody catches. With dwarf-2 unwinding one that finds no handler, or one that leaves
// a noexcept function, goes to std::terminate and then abort, never to the unhandled-exception filter.
// The crash guard's terminate handler raises it as the structured exception the language runtime uses for
// C++ exceptions, so that the filter dumps it as it dumps every unhandled crash.

#include <exception>

namespace ksn::crashguard {

// The terminate handler installed with the global handlers: raises the current exception (or an empty
// one when there is none) as a non-continuable 0xE06D7363. Does not return.
[[noreturn]] void terminate_with_structured_exception() noexcept;

}  // namespace ksn::crashguard
