/*
 * Prints fault rows to standard output, flushing each one at once so that a later crash of the
 * process cannot lose it.
 */
#include "fault_report.h"

#include <cstdio>

namespace wsc_test {

void report_fault(const std::string& fault, const std::string& expected, const std::string& observed) {
    std::printf("FAULT\t%s\t%s\t%s\n", fault.c_str(), expected.c_str(), observed.c_str());
    std::fflush(stdout);
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace wsc_test
