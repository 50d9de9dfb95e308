#pragma once
// The descriptor the product's folders under ProgramData are made and taken over with
// (protected_folder_sddl.h); folder_chain.h opens and makes them.

#include "ksn/sysutil/scoped_handle.h"

namespace ksn::sysutil {

// The self-relative security descriptor of protected_folder_sddl, built in binary form entry for entry
// (dacl_descriptor.h), owned by the caller; empty when it cannot be made (GetLastError says why).
unique_local_memory protected_folder_descriptor() noexcept;

}  // namespace ksn::sysutil
