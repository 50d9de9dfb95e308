#pragma once
// One WscRegisterForChanges registration: a thread of wscapi that watches the wscsvc service's state,
// Windows Defender's service (WinDefend) and the Security Center's change counter, which moves only when
// what Security Center shows of a product changed, and calls the subscriber's callback when any of them
// moves.

#include <windows.h>

#include "ksn/sysutil/scoped_handle.h"

namespace seccenter {

class change_subscription {
public:
    // Starts watching; raises std::system_error when the thread cannot be made.
    change_subscription(LPTHREAD_START_ROUTINE callback, void* context);
    ~change_subscription();
    change_subscription(const change_subscription&) = delete;
    change_subscription& operator=(const change_subscription&) = delete;

    // Stops the thread. From another thread it returns once the thread has ended, so no callback runs
    // afterwards; from the callback itself (the watching thread) it only asks the thread to end, and
    // answers false: the thread then destroys the subscription itself.
    bool stop() noexcept;

private:
    static DWORD WINAPI watch(void* self);
    void watch_loop() noexcept;
    // Reads the service state and the change counter; true when either moved since the last look.
    bool changed() noexcept;

    // What was seen last: the services' states and the Security Center's change counter.
    DWORD last_service_state_ = 0;
    DWORD last_defender_state_ = 0;
    DWORD last_change_count_ = 0;
    LPTHREAD_START_ROUTINE callback_;
    void* context_;
    ksn::sysutil::unique_handle stop_event_;
    ksn::sysutil::unique_handle thread_;
    DWORD thread_id_ = 0;
    volatile LONG self_destroy_ = 0;
};

}  // namespace seccenter
