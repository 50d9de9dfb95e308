#pragma once
// Waits for the Security Center service to run, woken by Security Center's change notifications.

#include "reporting/watcher.h"
#include "ksn/sysutil/scoped_handle.h"

#include <cstdint>

namespace ksn::wsc::sc {

class wscsvc : public watcher {
public:
    // Registers for change reports once the event exists. Raises `error` "cannot create event" besides the
    // watcher's own failures.
    wscsvc();
    ~wscsvc() override;

    // Returns once the service runs, or after `timeout_seconds` without a change report (each report
    // restarts the timeout); answers whether it runs. A failed wait raises `error` "event wait error".
    bool wait_for_start(std::uint32_t timeout_seconds);

    void on_changed() override;

private:
    bool started_ = false;
    sysutil::unique_handle changed_;  // auto-reset: one wake-up per reported change
};

}  // namespace ksn::wsc::sc
