#include "reporting/wscsvc.h"

#include "framework/log.h"
#include "framework/raise.h"
#include "sysutil/services.h"

namespace ksn::wsc::sc {

namespace {

bool wscsvc_running() {
    return sysutil::wscsvc_state() == SERVICE_RUNNING;
}

}  // namespace

wscsvc::wscsvc() : watcher(0) {
    changed_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!changed_)
        exceptions::raise_last_error("cannot create event");
    // Only now can a change report reach on_changed.
    start();
}

wscsvc::~wscsvc() {
    // No change report may reach on_changed once the event is closed.
    stop();
}

void wscsvc::on_changed() {
    SetEvent(changed_.get());
}

bool wscsvc::wait_for_start(std::uint32_t timeout_seconds) {
    started_ = wscsvc_running();
    while (!started_) {
        const DWORD waited = WaitForSingleObject(changed_.get(), timeout_seconds * 1000);
        if (waited == WAIT_OBJECT_0) {
            started_ = wscsvc_running();
        } else if (waited == WAIT_TIMEOUT) {
            log::write(3, "wsc", "waiting for wsc timeouted");
            started_ = wscsvc_running();
            break;
        } else {
            exceptions::raise_last_error("event wait error");
        }
    }
    // The state actually seen: a wait that timed out may leave the service not running.
    log::write(1, "wsc", "service state at the end of wait is %s", started_ ? "started" : "not started");
    return started_;
}

}  // namespace ksn::wsc::sc
