#pragma once
// Which processes write full-memory dumps: one in `fraction`, chosen by the process's random number.

#include <cstdint>

namespace ksn::crashguard {

// True when `fraction` is not 0 and `random` divided by it (truncating) leaves remainder 0. Every value
// divides by -1; computing INT_MIN % -1 would trap on x86, so that case is answered without the division.
constexpr bool full_memory_dump(std::int32_t random, std::int32_t fraction) noexcept {
    if (fraction == 0)
        return false;
    if (fraction == -1)
        return true;
    return random % fraction == 0;
}

}  // namespace ksn::crashguard
