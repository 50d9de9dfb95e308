#pragma once
// The resident memory of another process, read exactly from Wine's Unix side. The working set figures that
// Wine gives (GetProcessMemoryInfo) come from the kernel's running counters, which lag behind by whatever
// each processor has not yet added in: for a relay that maps a few hundred pages at a time they were off
// by up to several hundred KiB, either way. /proc/PID/smaps_rollup counts the pages themselves.

#include <cstddef>
#include <set>
#include <string>

namespace bench {

class unix_memory {
public:
    // Follows the process whose command line (as Wine shows it on the Unix side) contains `marker`.
    // `looked_at` holds the Unix processes already found not to be it, kept from one followed process to
    // the next so that each looks only at those that are new.
    unix_memory(std::string marker, std::set<std::wstring>& looked_at)
        : marker_(std::move(marker)), looked_at_(looked_at) {}

    // Looks for the process among those not looked at before, then reads its resident memory; keeps the
    // highest reading. False while the process is not found or has ended.
    bool sample();
    // The highest reading in KiB; 0 when none was made.
    std::size_t peak_kib() const { return peak_kib_; }

private:
    bool find();

    std::string marker_;
    std::wstring folder_;  // Z:\proc\PID once found
    std::set<std::wstring>& looked_at_;
    std::size_t peak_kib_ = 0;
};

}  // namespace bench
