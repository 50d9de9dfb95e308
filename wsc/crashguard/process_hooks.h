#pragma once
// The process-wide state of the exception handlers. It lives in one object with the crash guard's instance
// (crash_guard_module.cpp), so that the instance's handlers are removed before this state ends.

#include <windows.h>

#include <atomic>

namespace ksn::crashguard {

struct process_hooks {
    CRITICAL_SECTION filter_lock;  // serialises TopLevelFilter
    std::atomic<bool> crashed{false};
    DWORD inside_vectored_handler = TLS_OUT_OF_INDEXES;  // marks a thread inside VectoredHandler

    process_hooks() noexcept {
        InitializeCriticalSection(&filter_lock);
        inside_vectored_handler = TlsAlloc();
    }
    ~process_hooks() {
        if (inside_vectored_handler != TLS_OUT_OF_INDEXES)
            TlsFree(inside_vectored_handler);
        DeleteCriticalSection(&filter_lock);
    }
    process_hooks(const process_hooks&) = delete;
    process_hooks& operator=(const process_hooks&) = delete;
};

// The state, or null once it has ended (the library unloads or the process ends): a handler that still
// runs then does nothing.
process_hooks* live_hooks() noexcept;

}  // namespace ksn::crashguard
