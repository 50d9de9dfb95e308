#include "branding/self_protection.h"

#include "branding/brand_resolution.h"
#include "branding/sp_access.h"
#include "framework/log.h"
#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

namespace ksn::branding {

namespace {

// Made when the module loads, ended (its devices closed) when it unloads.
sp_access module_sp_access([] { return GetBrand() == Brand::Orvik; });

FILETIME creation_time(HANDLE process, bool& known) {
    FILETIME created{}, exited{}, kernel{}, user{};
    known = GetProcessTimes(process, &created, &exited, &kernel, &user) != FALSE;
    return created;
}

// A process id names the parent only while the parent lives: once it has ended, the id may be given to a
// later process, which must not be judged in its place. So the process must still run and must have been
// made no later than this process.
bool is_running_and_not_younger(std::uint32_t process_id) noexcept {
    constexpr DWORD query_limited_information = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION, Vista and later
    sysutil::unique_handle process(OpenProcess(SYNCHRONIZE | query_limited_information, FALSE, process_id));
    if (!process)
        process.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process_id));
    if (!process) {
        log::write(3, "wsc", "parent check: process %u cannot be opened (%lu), not trusted", process_id,
                   GetLastError());
        return false;
    }
    if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) {
        log::write(3, "wsc", "parent check: process %u has ended, not trusted", process_id);
        return false;
    }
    bool parent_known = false;
    bool own_known = false;
    const FILETIME parent = creation_time(process.get(), parent_known);
    const FILETIME own = creation_time(GetCurrentProcess(), own_known);
    if (!parent_known || !own_known) {
        log::write(3, "wsc", "parent check: creation time of process %u unknown (%lu), not trusted",
                   process_id, GetLastError());
        return false;
    }
    if (CompareFileTime(&parent, &own) > 0) {
        log::write(3, "wsc", "parent check: process %u was made after this process, not trusted", process_id);
        return false;
    }
    return true;
}

}  // namespace

std::uint32_t is_trusted_process(std::uint32_t process_id) noexcept {
    if (!is_running_and_not_younger(process_id))
        return 0;
    return module_sp_access.is_trusted_process(process_id);
}

}  // namespace ksn::branding
