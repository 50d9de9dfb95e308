#pragma once
// How a run that ended with an exception reports it: one log entry and the exit code.

#include <cstdint>
#include <exception>

namespace ksn::entry {

// Logs `failure` (a fatal and any exception of an unknown type at level 5, every other at level 4) and
// gives the exit code of the run it ended: the library's exception's own code (-1 when that code is 0, as
// a failure must never read as success), 31 for any other exception. Never raises.
std::int32_t exit_code_of_failure(const std::exception_ptr& failure) noexcept;

}  // namespace ksn::entry
