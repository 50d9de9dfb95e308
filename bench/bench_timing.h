#pragma once
// What every bench host measures with: the wall time of one piece of work, and the median of rounds.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

using clock_type = std::chrono::steady_clock;

// The middle value (the upper one of an even count): robust against the outliers of a shared machine.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double milliseconds(const std::function<void()>& work) {
    const auto start = clock_type::now();
    work();
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

}  // namespace bench
