#pragma once
// Running an action that needs administrator rights: in this process when it has them, otherwise in a
// copy of this process's executable started through the shell's "runas" verb with the same options.

#include "generic/command_line/command_line.h"

#include <functional>

namespace ksn::wsc {

// Where the action ran: here, or in the elevated copy, which ran the whole request (every option of the
// command line), so that the caller must run none of the request's later steps itself.
enum class elevation { ran_here, ran_in_copy };

// With administrator rights (`RunningUnderAdminAccount`) the action runs here. Otherwise, from the
// installed relay only (else 5, `RefuseUnlessInstalledRelay`), logs "Restarting
// wsc_relay.exe elevated.", starts this executable elevated with `command.options_text()`, waits for it
// and raises its non-zero exit code with "elevated wsc_relay ended with error"; a failed start raises
// GetLastError (1223 when the user declines) with "cannot run elevated process '%ls'" and the whole
// command line.
elevation run_elevated(const command_line& command, const std::function<void()>& action);

// For test hosts only: replaces the administrator check (null restores it), so that the relaunch can be
// exercised on a system where every process is an administrator.
using admin_check_function = bool (*)();
void set_admin_check(admin_check_function check);

}  // namespace ksn::wsc
