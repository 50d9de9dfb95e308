#include "entry/run_crash_guard.h"

#include "branding/sp_access.h"
#include "entry/log_folder.h"

namespace ksn::entry {

std::unique_ptr<crashguard::CrashGuardCallback> guard_run(branding::Brand brand) {
    const auto guard = crashguard::GetCrashGuardModule();
    guard->Install(log_folder(), 1021, 3);
    const bool first_brand = brand != branding::Brand::Zel;
    // Its answer is not used: the dump is on disk whatever the driver says.
    return guard->ConnectFatalDumpWritten([first_brand] { branding::send_dump_notification(first_brand); });
}

}  // namespace ksn::entry
