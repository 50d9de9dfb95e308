#include "crashguard/crash_thread.h"

#include <cerrno>

namespace ksn::crashguard {

namespace {

// A thread held suspended (its count above 0) goes on.
void resume_fully(HANDLE thread) noexcept {
    for (DWORD previous = ResumeThread(thread); previous != static_cast<DWORD>(-1) && previous > 1;
         previous = ResumeThread(thread)) {
    }
}

}  // namespace

crash_thread::crash_thread(serve_function serve, void* context) noexcept : serve_(serve), context_(context) {
    InitializeCriticalSection(&askers_);
}

void crash_thread::end() noexcept {
    if (thread_) {
        TerminateThread(thread_, 0);
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
        thread_ = nullptr;
        id_ = 0;
    }
    for (HANDLE* event : {&requested_, &dumped_, &done_, &idle_}) {
        if (*event)
            CloseHandle(*event);
        *event = nullptr;
    }
    if (!ended_) {
        DeleteCriticalSection(&askers_);
        ended_ = true;
    }
}

DWORD crash_thread::start(SIZE_T stack_reserve) noexcept {
    if (thread_)
        return 0;
    if (!requested_)
        requested_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!dumped_)
        dumped_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done_)
        done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!idle_)
        idle_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (!requested_ || !dumped_ || !done_ || !idle_)
        return GetLastError();
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, stack_reserve, main, this, STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    if (!thread)
        return GetLastError();
    id_ = id;
    thread_ = thread;
    return 0;
}

DWORD WINAPI crash_thread::main(void* context) noexcept {
    auto* self = static_cast<crash_thread*>(context);
    // The C runtime makes its data for a thread on first use: now, not in a crash.
    errno = 0;
    // Idle until a crash, which may never come: the thread holds nothing while it waits and is ended
    // with the process or by end(); every asker's own wait is bounded.
    for (;;) {
        if (WaitForSingleObject(self->requested_, INFINITE) != WAIT_OBJECT_0)
            return 1;
        self->serve_(self->context_, self->slot_);
        SetEvent(self->dumped_);
        SetEvent(self->done_);
        SetEvent(self->idle_);
    }
}

bool crash_thread::hand_over(crash_request& request, const crash_wait_bounds& bounds) noexcept {
    EnterCriticalSection(&askers_);
    // An earlier request whose asker stopped waiting may still be served; what holds it up for longer
    // would hold this one too.
    HANDLE idle[2] = {idle_, thread_};
    if (WaitForMultipleObjects(2, idle, FALSE, bounds.log_ms) != WAIT_OBJECT_0) {
        LeaveCriticalSection(&askers_);
        return false;
    }
    ResetEvent(idle_);
    ResetEvent(dumped_);
    ResetEvent(done_);
    slot_ = request;
    SetEvent(requested_);

    HANDLE waits[2] = {dumped_, thread_};
    DWORD waited = WaitForMultipleObjects(2, waits, FALSE, bounds.resume_after_ms);
    if (waited == WAIT_TIMEOUT) {
        resume_fully(thread_);
        waited = WaitForMultipleObjects(2, waits, FALSE, bounds.dump_ms - bounds.resume_after_ms);
    }
    const bool answered = waited == WAIT_OBJECT_0;
    if (answered) {
        request.result = slot_.result;
        request.end_process = slot_.end_process;
        waits[0] = done_;
        WaitForMultipleObjects(2, waits, FALSE, bounds.log_ms);
    }
    LeaveCriticalSection(&askers_);
    return answered;
}

}  // namespace ksn::crashguard
