#pragma once
// The security of what the crash guard creates: dumps hold the process's memory, so only SYSTEM, the
// Administrators and the process's own user may open them; folders it makes get the product's protected
// folder DACL. Prepared at installation, so that a crash converts and allocates nothing.

#include "ksn/sysutil/scoped_handle.h"

#include <string>

namespace ksn::crashguard {

// The SDDL of a dump file: SYSTEM and Administrators full control, and `user_sid` (text form) as well
// unless it is SYSTEM's; protected from inheritance.
std::wstring dump_file_sddl(const std::wstring& user_sid);

// A self-relative descriptor for the dump files of this process (its own user from the process token);
// raises on failure.
sysutil::unique_local_memory dump_file_security();

// A self-relative descriptor of the protected folder DACL; raises on failure.
sysutil::unique_local_memory protected_folder_security();

}  // namespace ksn::crashguard
