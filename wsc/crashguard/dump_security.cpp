#include "crashguard/dump_security.h"

#include "framework/raise.h"
#include "ksn/sysutil/folder_security.h"

namespace ksn::crashguard {

sysutil::unique_local_memory dump_file_security() {
    const sysutil::sid_value user = sysutil::own_user();
    if (!user)
        exceptions::raise_last_error("own_user");
    sysutil::unique_local_memory descriptor = sysutil::private_file_descriptor(user.get());
    exceptions::check_last_error(static_cast<bool>(descriptor), "private_file_descriptor");
    return descriptor;
}

}  // namespace ksn::crashguard
