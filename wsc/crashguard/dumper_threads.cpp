/*
 * Brings the suspend counts of this process's other threads back to what they were before a dumper
 * ran. One pass, made before the dumper starts, notes in the caller's record which threads are
 * suspended already; a second, made after it failed, compares each thread with that record by id
 * and resumes the difference.
 */
#include "crashguard/dumper_threads.h"

#include <tlhelp32.h>

namespace ksn::crashguard {

namespace {

// Calls `visit(handle, id)` for each thread of this process but the calling one that can be suspended.
template <class Visit>
void for_each_other_thread(Visit visit) noexcept {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry{};
    // Thread32First fails when the size is not set.
    entry.dwSize = sizeof entry;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of the whole system, hence the owner check; the calling
        // thread is left out because suspending it would stop this loop.
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self)
            continue;
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (!thread)
            continue;
        visit(thread, entry.th32ThreadID);
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

// The thread's suspend count, learnt by suspending it once more and resuming it; -1 when unknown.
DWORD suspend_count(HANDLE thread) noexcept {
    const DWORD count = SuspendThread(thread);
    // SuspendThread gives the count from before its own call, so one resume undoes the probe.
    if (count != static_cast<DWORD>(-1))
        ResumeThread(thread);
    return count;
}

}  // namespace

void record_suspended_threads(suspended_threads& record) noexcept {
    record.size = 0;
    for_each_other_thread([&](HANDLE thread, DWORD id) {
        const DWORD count = suspend_count(thread);
        if (count == 0 || count == static_cast<DWORD>(-1))
            return;
        if (record.size < sizeof record.threads / sizeof record.threads[0])
            record.threads[record.size++] = {id, count};
    });
}

void resume_left_suspended(const suspended_threads& record) noexcept {
    for_each_other_thread([&](HANDLE thread, DWORD id) {
        DWORD before = 0;
        for (std::size_t at = 0; at < record.size; ++at) {
            if (record.threads[at].id == id)
                before = record.threads[at].count;
        }
        DWORD count = suspend_count(thread);
        if (count == static_cast<DWORD>(-1))
            return;
        // A count of 3 now against 1 recorded takes two resumes.
        for (; count > before; --count)
            ResumeThread(thread);
    });
}

}  // namespace ksn::crashguard
