#pragma once
// The security of the crash guard's dumps: they hold the process's memory, so only SYSTEM, the
// Administrators and the process's own user may open them (the product's private file descriptor,
// ksn/sysutil/folder_security.h). Prepared at installation, so that a crash converts and allocates nothing.

#include "ksn/sysutil/scoped_handle.h"

namespace ksn::crashguard {

// A self-relative descriptor for the dump files of this process (its own user from the process token);
// raises on failure.
sysutil::unique_local_memory dump_file_security();

}  // namespace ksn::crashguard
