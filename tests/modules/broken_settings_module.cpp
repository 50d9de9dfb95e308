// A ksnProperty.dll that lacks AcquireSettingsModule: binding all of its imports must fail.
#include "ksn/settings/settings_module.h"

namespace ksn::settings::detail {

[[gnu::dllexport]] mi::IModuleLifetime* __cdecl GetModuleLifetimeObject() {
    return nullptr;
}

}  // namespace ksn::settings::detail
