#pragma once
// The thread on which the crash guard handles crashes. A crashed thread may have no stack left (an
// overflow leaves it a few KB), may hold the heap's or the log's locks, or may be the one that broke them:
// it only hands its exception over, in storage prepared when the thread was started, and waits.

#include "crashguard/crash_guard_module.h"

#include <windows.h>

#include <cstdint>

namespace ksn::crashguard {

enum class request_kind {
    exception,        // a dump request: HandleException
    unhandled_crash,  // the same for the unhandled-exception filter, which then may end the process
    log_line,         // one fixed line for the log
};

// One request, in the thread's storage while it is served.
struct crash_request {
    request_kind kind = request_kind::exception;
    EXCEPTION_POINTERS* pointers = nullptr;
    DWORD thread_id = 0;  // the thread whose exception it is
    bool counted = false;
    const wchar_t* comment = nullptr;
    int level = 0;               // log_line
    const char* line = nullptr;  // log_line
    bool log_held = false;       // the asking thread stopped inside a write to the log
    // Answers.
    dump_result result = 0;
    bool end_process = false;  // unhandled_crash: the filter ends the process with the exception's code
};

// How long an asking thread waits. The dump part of a request (the writers, the signals) is answered
// within `dump_ms`; if the thread is still held suspended `resume_after_ms` after the hand-over (a dumper
// that hung while it had the process's threads suspended), it is resumed so that it can end the dumper.
// The lines for the log then get `log_ms` more.
struct crash_wait_bounds {
    DWORD resume_after_ms;
    DWORD dump_ms;
    DWORD log_ms;
};

class crash_thread {
public:
    // Serves a request on the thread; calls dumped() once the dump part is over.
    using serve_function = void (*)(void* context, crash_request& request) noexcept;

    crash_thread(serve_function serve, void* context) noexcept;
    ~crash_thread() { end(); }
    crash_thread(const crash_thread&) = delete;
    crash_thread& operator=(const crash_thread&) = delete;

    // Starts the thread with a stack of `stack_reserve` bytes (once; later calls do nothing). 0, or the
    // error that kept it from starting.
    DWORD start(SIZE_T stack_reserve) noexcept;
    // Ends the thread outright: it waits idle holding nothing, and waiting for it to return would
    // deadlock when the library is unloaded (a thread's end takes the loader lock).
    void end() noexcept;
    bool serving() const noexcept { return thread_ != nullptr; }
    bool on_this_thread() const noexcept { return id_ != 0 && GetCurrentThreadId() == id_; }
    DWORD id() const noexcept { return id_; }

    // On the asking thread: hands `request` over and waits within `bounds`; its answers are copied back.
    // False, with no answer, when the thread did not answer in time, has ended, or did not finish within
    // `bounds.log_ms` an earlier request whose asker stopped waiting.
    bool hand_over(crash_request& request, const crash_wait_bounds& bounds) noexcept;

    // On the thread, from the serve function: the request's answers are final.
    void dumped() noexcept { SetEvent(dumped_); }

private:
    static DWORD WINAPI main(void* self) noexcept;

    serve_function serve_;
    void* context_;
    CRITICAL_SECTION askers_;  // one request at a time
    HANDLE requested_ = nullptr;
    HANDLE dumped_ = nullptr;  // manual-reset, reset by each asker
    HANDLE done_ = nullptr;    // likewise: the request's lines are written
    HANDLE idle_ = nullptr;    // manual-reset: the thread has signalled all it will for the last request
    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
    bool ended_ = false;
    crash_request slot_;
};

}  // namespace ksn::crashguard
