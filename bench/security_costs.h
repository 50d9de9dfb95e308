#pragma once
// What each piece of the work a relay run does for security costs here, measured one by one in this
// process (which runs from the program folder, as the installed relay does), so that a difference between
// the relay and its floor can be read back to where it comes from.

#include <string>
#include <vector>

namespace bench {

struct security_cost {
    const char* what;
    double milliseconds;  // one call, the median of many
    int per_update;       // how often a svc update makes it
    int per_idle;         // how often a run asking nothing makes it
};

// The pieces in the order a run makes them first. Raises when the log folder cannot be named.
std::vector<security_cost> measure_security_costs();

}  // namespace bench
