#include "crashguard/dump_security.h"

#include "framework/raise.h"
#include "ksn/sysutil/folder_security.h"

namespace ksn::crashguard {

sysutil::unique_local_memory dump_file_security() {
    const std::wstring user = sysutil::own_user_sid();
    if (user.empty())
        exceptions::raise_last_error("own_user_sid");
    sysutil::unique_local_memory descriptor =
        sysutil::descriptor_of(sysutil::private_file_sddl(user).c_str());
    exceptions::check_last_error(static_cast<bool>(descriptor),
                                 "ConvertStringSecurityDescriptorToSecurityDescriptorW");
    return descriptor;
}

}  // namespace ksn::crashguard
