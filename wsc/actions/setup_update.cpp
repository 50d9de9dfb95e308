#include "actions/setup_update.h"

#include "setupkit/setup_launcher.h"

namespace ksn::wsc {

// The one place where the update meets the setup launcher.
setup_update_result run_setup_update() {
    std::uint32_t exit_code = 0;
    const bool ran = setupkit::run_setup_update(&exit_code);
    return {ran, static_cast<std::int32_t>(exit_code)};
}

}  // namespace ksn::wsc
