#include "ksn/sysutil/protected_folder.h"

#include "ksn/sysutil/dacl_descriptor.h"

namespace ksn::sysutil {

unique_local_memory protected_folder_descriptor() noexcept {
    // The entries of protected_folder_sddl, in its order.
    const sid_value system = sid_value::well_known(WinLocalSystemSid);
    const sid_value administrators = sid_value::well_known(WinBuiltinAdministratorsSid);
    const sid_value users = sid_value::well_known(WinBuiltinUsersSid);
    if (!system || !administrators || !users)
        return unique_local_memory();
    constexpr BYTE everything_inside = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    return protected_dacl_descriptor(
        {{system.get(), FILE_ALL_ACCESS, everything_inside},
         {administrators.get(), FILE_ALL_ACCESS, everything_inside},
         {users.get(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, CONTAINER_INHERIT_ACE}});
}

}  // namespace ksn::sysutil
