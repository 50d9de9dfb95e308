#pragma once
// The threads of this process that a dumper suspends. A dumper ended in the middle of a dump leaves them
// suspended (a suspension outlives the one who made it): they are resumed to where they were before.

#include <windows.h>

#include <cstddef>

namespace ksn::crashguard {

// The threads (the calling one excepted) that were suspended before the dumper started, with their
// suspend counts. Fixed in size: a crash allocates nothing for it.
struct suspended_threads {
    struct thread {
        DWORD id;
        DWORD count;
    };
    std::size_t size = 0;
    thread threads[64] = {};
};

// Records the threads of this process, the calling one excepted, that are suspended now.
void record_suspended_threads(suspended_threads& record) noexcept;

// Resumes each thread of this process, the calling one excepted, until its suspend count is back to the
// recorded one (0 for a thread not recorded).
void resume_left_suspended(const suspended_threads& record) noexcept;

}  // namespace ksn::crashguard
