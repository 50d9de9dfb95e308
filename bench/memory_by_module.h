#pragma once
// Reading what bench/relay_memory.cpp prints: the pages a relay holds after its run, by module.

#include <map>
#include <string>
#include <vector>

namespace bench {

struct module_pages {
    double touched_kib = 0;
    double own_kib = 0;
};
using memory_map = std::map<std::string, module_pages>;

// The "after run:" lines of one run (the total left out); empty when there are none.
memory_map parse_relay_memory(const std::string& output);
// Each module's median over `runs` (a module missing from a run counts as 0 there).
memory_map median_by_module(const std::vector<memory_map>& runs);
// The modules where `measured` holds at least `least_kib` more or fewer pages (touched or own) than
// `reference`, the largest difference first: "NAME +T/+O, ..." (KiB touched / own).
std::string differences(const memory_map& measured, const memory_map& reference, double least_kib);

}  // namespace bench
