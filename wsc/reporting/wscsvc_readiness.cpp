#include "reporting/wscsvc_readiness.h"

#include "framework/exceptions.h"
#include "framework/log.h"
#include "framework/raise.h"
#include "reporting/wscsvc.h"
#include "sysutil/registry.h"
#include "sysutil/services.h"

#include <mutex>

namespace ksn::wsc {

namespace {

constexpr std::uint32_t disabled_wait_seconds_default = 3600;
constexpr DWORD start_timeout_ms = 216000000;
constexpr DWORD start_disabled = 4;

// Made at library load; the two status workers of an update take turns here.
std::mutex wscsvc_lock;
// Set, under the lock, once a wait for the disabled service has run out: a request that makes several
// Security Center instances (five for one update) would otherwise wait an hour before each of them. Cleared
// at the start and end of each request (`wscsvc_request_scope`).
bool disabled_wait_timed_out = false;
std::uint32_t disabled_wait_seconds_set = 0;

}  // namespace

void ensure_wscsvc_ready() {
    std::uint32_t seconds = disabled_wait_seconds_default;
    {
        const std::lock_guard lock(wscsvc_lock);
        if (disabled_wait_seconds_set != 0)
            seconds = disabled_wait_seconds_set;
    }
    ensure_wscsvc_ready(seconds);
}

void ensure_wscsvc_ready(std::uint32_t disabled_wait_seconds) {
    const std::lock_guard lock(wscsvc_lock);
    if (sysutil::wscsvc_state() == SERVICE_RUNNING)
        return;

    DWORD start = 0;
    if (!sysutil::registry::read_dword(L"System\\CurrentControlSet\\Services\\wscsvc", L"Start", 0, start)) {
        exceptions::raise_last_error("cannot get wscsvc status");
    }
    log::write(2, "wsc", "wscsvc state %d", static_cast<int>(start));
    if (start == start_disabled) {
        if (disabled_wait_timed_out) {
            log::write(3, "wsc",
                       "wscsvc is disabled and an earlier wait for it timed out: not waiting again");
            return;
        }
        sc::wscsvc service;
        if (!service.wait_for_start(disabled_wait_seconds))
            disabled_wait_timed_out = true;
        return;
    }
    log::write(2, "wsc", "wscsvc is not running, starting now");
    bool started = false;
    try {
        started = sysutil::start_service(L"wscsvc", start_timeout_ms);
    } catch (const exceptions::error& failure) {
        // A service that cannot be opened or started: the Security Center call that follows reports it.
        log::write_exception(4, "wsc", failure, "%s", "start_service wscsvc");
    }
    if (started) {
        log::write(1, "wsc", "wsc service started successfully");
    } else {
        log::write(5, "wsc", "cannot start wsc service");
    }
}

void forget_timed_out_wscsvc_wait() {
    const std::lock_guard lock(wscsvc_lock);
    disabled_wait_timed_out = false;
}

void set_disabled_wscsvc_wait(std::uint32_t seconds) {
    const std::lock_guard lock(wscsvc_lock);
    disabled_wait_seconds_set = seconds;
}

}  // namespace ksn::wsc
