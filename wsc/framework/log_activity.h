#pragma once
// Which threads are inside a write to the log. A thread that stops in the middle of one (it crashed there)
// may hold the log module's locks for good: the crash guard then writes nothing to the log rather than
// wait for them.

namespace ksn::log {

// Whether the calling thread is inside a write to the log. Reads only the thread's own slot: safe on a
// thread that has just crashed (no allocation, no lock).
bool writing_on_this_thread() noexcept;

// Marks the calling thread as inside a write for the object's lifetime (log.cpp); nests.
class write_mark {
public:
    write_mark() noexcept;
    ~write_mark();
    write_mark(const write_mark&) = delete;
    write_mark& operator=(const write_mark&) = delete;

private:
    unsigned long slot_;
    void* previous_;
};

}  // namespace ksn::log
