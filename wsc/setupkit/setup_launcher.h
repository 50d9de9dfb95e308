#pragma once
// The product update Security Center asks for: the setup program run twice with the setup library's
// companion beside it.

#include <cstdint>

namespace ksn::setupkit {

// Runs the setup program with /setupop:update_setup /wait and, when that ends with 0, the new directory's
// setup program with /setupop:update_vps_and_program /wait. Answers whether the setup could be run; the
// exit code of the last run (0 when none ran) goes to `exit_code` when given. Errors of the installation
// state (brand unresolvable, a malformed part in setup.ini) propagate, after the companion was stopped.
bool run_setup_update(std::uint32_t* exit_code);

}  // namespace ksn::setupkit
