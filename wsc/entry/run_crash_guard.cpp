#include "entry/run_crash_guard.h"

#include "branding/sp_access.h"
#include "entry/log_folder.h"
#include "ksn/sysutil/folder_chain.h"

#include <windows.h>

namespace ksn::entry {

std::unique_ptr<crashguard::CrashGuardCallback> guard_run(branding::Brand brand) {
    const auto guard = crashguard::GetCrashGuardModule();
    // Install refuses a dump folder that does not exist, for the life of the process; the log module would
    // make it only later in the run. Its answer is not examined here: Install reports a folder still
    // missing, or one refused. A folder that is there already is left to Install, whose own chain checks
    // (and takes over) every level as this one would.
    const std::wstring folder = log_folder();
    const DWORD found = GetFileAttributesW(folder.c_str());
    if (found == INVALID_FILE_ATTRIBUTES || !(found & FILE_ATTRIBUTE_DIRECTORY)) {
        sysutil::held_folder made;
        sysutil::open_product_folder(folder, sysutil::missing_levels::make, made);
    }
    guard->Install(folder, 1021, 3);
    const bool first_brand = brand != branding::Brand::Zel;
    // Its answer is not used: the dump is on disk whatever the driver says.
    return guard->ConnectFatalDumpWritten([first_brand] { branding::send_dump_notification(first_brand); });
}

}  // namespace ksn::entry
