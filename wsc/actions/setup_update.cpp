#include "actions/setup_update.h"

#include "framework/exceptions.h"

namespace ksn::wsc {

// The one place where the update meets the setup launcher.
setup_update_result run_setup_update() {
    throw exceptions::error(-1, "the setup launcher is not available in this build");
}

}  // namespace ksn::wsc
