#include "interface_gates.h"

#include "common/windows_version.h"
#include "wsc_isv.h"

namespace seccenter {

bool interface_offered(REFIID iid) noexcept {
    if (IsEqualIID(iid, IID_IWscAVStatus3))
        return windows_10_build_at_least(15014);
    if (IsEqualIID(iid, IID_IWscAVStatus4))
        return windows_10_build_at_least(16299);
    return true;
}

}  // namespace seccenter
