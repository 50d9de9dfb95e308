#include "memory_by_module.h"

#include "bench_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <tuple>

namespace bench {

memory_map parse_relay_memory(const std::string& output) {
    memory_map pages;
    std::istringstream lines(output);
    const std::string head = "after run: ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(head, 0) != 0)
            continue;
        const auto first_tab = line.find('\t');
        const auto second_tab = line.find('\t', first_tab + 1);
        if (first_tab == std::string::npos || second_tab == std::string::npos)
            continue;
        const std::string name = line.substr(head.size(), first_tab - head.size());
        if (name == "total")
            continue;
        pages[name] = {std::strtod(line.c_str() + first_tab + 1, nullptr),
                       std::strtod(line.c_str() + second_tab + 1, nullptr)};
    }
    return pages;
}

memory_map median_by_module(const std::vector<memory_map>& runs) {
    std::set<std::string> names;
    for (const memory_map& run : runs) {
        for (const auto& entry : run)
            names.insert(entry.first);
    }
    memory_map medians;
    for (const std::string& name : names) {
        std::vector<double> touched;
        std::vector<double> own;
        for (const memory_map& run : runs) {
            const auto found = run.find(name);
            touched.push_back(found == run.end() ? 0 : found->second.touched_kib);
            own.push_back(found == run.end() ? 0 : found->second.own_kib);
        }
        medians[name] = {median(touched), median(own)};
    }
    return medians;
}

std::string differences(const memory_map& measured, const memory_map& reference, double least_kib) {
    std::set<std::string> names;
    for (const auto& entry : measured)
        names.insert(entry.first);
    for (const auto& entry : reference)
        names.insert(entry.first);
    std::vector<std::tuple<double, double, std::string>> found;
    for (const std::string& name : names) {
        const auto at = [&name](const memory_map& map) {
            const auto entry = map.find(name);
            return entry == map.end() ? module_pages{} : entry->second;
        };
        const double touched = at(measured).touched_kib - at(reference).touched_kib;
        const double own = at(measured).own_kib - at(reference).own_kib;
        if (std::fabs(touched) >= least_kib || std::fabs(own) >= least_kib)
            found.emplace_back(touched, own, name);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::fabs(std::get<0>(a)) > std::fabs(std::get<0>(b));
    });
    std::string text;
    for (const auto& [touched, own, name] : found) {
        char item[160];
        std::snprintf(item, sizeof item, "%s%s %+.0f/%+.0f", text.empty() ? "" : ", ", name.c_str(), touched,
                      own);
        text += item;
    }
    return text.empty() ? "none" : text;
}

}  // namespace bench
