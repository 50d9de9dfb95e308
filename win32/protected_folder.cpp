#include "ksn/sysutil/protected_folder.h"

#include "ksn/sysutil/folder_security.h"
#include "ksn/sysutil/protected_folder_sddl.h"

namespace ksn::sysutil {

unique_local_memory protected_folder_descriptor() noexcept {
    return descriptor_of(protected_folder_sddl);
}

}  // namespace ksn::sysutil
