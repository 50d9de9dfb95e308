#pragma once
// Makes sure the Security Center service runs before a Security Center object is made.

#include <cstdint>

namespace ksn::wsc {

// A running service: nothing to do. A stopped one is started (a failed start is logged, not raised). A
// disabled one is waited for, up to an hour, until Security Center reports a change and it runs; once such
// a wait has run out, later calls of the same request (see `wscsvc_request_scope`) no longer wait for a
// disabled service. One caller at a time per process. Raises `error` "cannot get wscsvc status" when the
// service's Start value cannot be read, and the waiter's own failures.
void ensure_wscsvc_ready();

// The same with another wait for a disabled service, in seconds.
void ensure_wscsvc_ready(std::uint32_t disabled_wait_seconds);

// Forgets that a wait for the disabled service ran out, so that the next call waits again.
void forget_timed_out_wscsvc_wait();

// One request of the host (one `run`): a wait for the disabled service that ran out is remembered from its
// start to its end only, so that a host calling `run` again waits again.
class wscsvc_request_scope {
public:
    wscsvc_request_scope() { forget_timed_out_wscsvc_wait(); }
    ~wscsvc_request_scope() { forget_timed_out_wscsvc_wait(); }
    wscsvc_request_scope(const wscsvc_request_scope&) = delete;
    wscsvc_request_scope& operator=(const wscsvc_request_scope&) = delete;
};

// For tests only: how long the argument-less `ensure_wscsvc_ready` waits for a disabled service, in
// seconds (0: an hour again).
void set_disabled_wscsvc_wait(std::uint32_t seconds);

}  // namespace ksn::wsc
