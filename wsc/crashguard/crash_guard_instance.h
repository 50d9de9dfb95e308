#pragma once
// The process's crash guard instance as the exception handlers reach it: never made here.

namespace ksn::crashguard {

class CrashHandler;

// The dump engine of the instance, or null while no instance has been made.
CrashHandler* existing_crash_handler() noexcept;

}  // namespace ksn::crashguard
