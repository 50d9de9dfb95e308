#pragma once
// A row of the fault table that scripts/faults prints: the fault, what the library must do and what this
// run saw, written to standard output as "FAULT<TAB>fault<TAB>expected<TAB>observed".

#include <cstdint>
#include <string>

namespace wsc_test {

void report_fault(const std::string& fault, const std::string& expected, const std::string& observed);

// "0x8000000A".
std::string hex(std::uint32_t value);

}  // namespace wsc_test
