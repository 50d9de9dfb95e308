#pragma once
// The crash guard around a run: installed once per process, and a subscription for the run that tells
// the brand's self-protection driver after the dump of an unhandled crash.

#include "branding/brand_info.h"
#include "crashguard/crash_guard_module.h"

#include <memory>

namespace ksn::entry {

// Makes log_folder() when missing (ksn/sysutil/folder_chain.h), then installs the crash guard there
// (handler flags 1021, budget 3; its result is not examined: a second run only logs that it is ignored)
// and subscribes the driver notification: the second brand's driver for Zel, the first brand's for every
// other. The subscription lasts as long as the returned object. Raises what making the crash guard or
// finding the log folder raised.
std::unique_ptr<crashguard::CrashGuardCallback> guard_run(branding::Brand brand);

}  // namespace ksn::entry
