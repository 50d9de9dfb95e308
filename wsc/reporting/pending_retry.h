#pragma once
// Security Center answers E_PENDING while it is busy (for example while it starts): every call to it is
// repeated every 50 ms, for up to about 15 minutes.

#include <windows.h>

#include <functional>

namespace ksn::wsc {

// Makes the call and repeats it while it answers E_PENDING, at most 18000 more times, 50 ms apart. Logs
// "wsc pending: %d" (level 2) every 100 repeats and "wsc still pending" (level 5) when it gives up; then
// E_PENDING is the answer. Any other answer is returned as it is.
HRESULT retry_while_pending(const std::function<HRESULT()>& call);

// The same with another way to wait between the calls (the argument is the interval in milliseconds).
HRESULT retry_while_pending(const std::function<HRESULT()>& call, const std::function<void(DWORD)>& sleep);

// While one lives, the one-argument form waits with `sleep` instead of Sleep, on every thread of the
// process: tests run the library's operations through a whole retry budget at once. One at a time.
class pending_wait_override {
public:
    explicit pending_wait_override(void (*sleep)(DWORD));
    ~pending_wait_override();
    pending_wait_override(const pending_wait_override&) = delete;
    pending_wait_override& operator=(const pending_wait_override&) = delete;
};

}  // namespace ksn::wsc
