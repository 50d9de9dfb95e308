#pragma once
// The driver's answer to a trust request.

#include <ntifs.h>

namespace spdriver {

// 1 when the process is trusted: its id is listed in TrustedProcessIds or its image lies in one of the
// TrustedFolders; 0 otherwise, also when the process cannot be found.
ULONG decide_trust(ULONG process_id);

}  // namespace spdriver
