#pragma once
// The setup program's update as the antivirus handler runs it.

#include <cstdint>
#include <functional>

namespace ksn::wsc {

// Whether the setup could be run, and the exit code of its last run.
struct setup_update_result {
    bool ran = false;
    std::int32_t exit_code = 0;
};
using setup_update_function = std::function<setup_update_result()>;

// The setup launcher's update run ("update_setup", then, when it ended with 0, "update_vps_and_program").
// Errors of the installation state propagate.
setup_update_result run_setup_update();

}  // namespace ksn::wsc
