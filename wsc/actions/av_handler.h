#pragma once
// Security Center's antivirus requests (the mode option "av") and the actions they run.

#include "actions/setup_update.h"
#include "generic/command_line/command_line.h"

namespace ksn::wsc {

// Looks at the option keys only (any letter case, values ignored), in this order, running every step
// whose key is present: "enable" starts the shield, or else "disable" runs `disable_av` elevated;
// "update" runs `update_av` elevated; "upgrade" only logs "Upgrading AV."; "launch" runs `launch_ui`.
// A failing step raises and ends the handler; a step run by an elevated copy ends it too, since the copy
// runs the whole request.
void handle_av(const command_line& command);

// Refuses with 50 "call not allowed" before Windows 10 build 15014 (after logging "wsc stopping
// filesystem shield"), with 5 "call not allowed" when the process token does not carry the Security
// Center service's SID; otherwise stops the shield.
void disable_av();

// Logs "Updating AV." and runs the setup's update: -1 "update program failed" when it could not be run,
// its exit code with "setup run failed" when that is not 0.
void update_av(const setup_update_function& run_update = run_setup_update);

// Logs "launching UI." and starts the brand's user interface beside this module with "/wsc", without
// waiting for it.
void launch_ui();

}  // namespace ksn::wsc
