#pragma once
// Counting the heap allocations the calling thread makes through the C runtime (malloc, calloc, realloc)
// and HeapAlloc from the test executable and the C++ runtime DLLs, by redirecting their import slots for
// as long as the object lives. Allocations made inside system libraries are not counted.

#include <cstddef>
#include <vector>

namespace wsc_test {

class allocation_counter {
public:
    allocation_counter();
    ~allocation_counter();
    allocation_counter(const allocation_counter&) = delete;
    allocation_counter& operator=(const allocation_counter&) = delete;

    // Counting is on between start and stop, on the thread that called start.
    void start();
    void stop();
    std::size_t count() const;
    // How many import slots were redirected (none: nothing could be counted).
    std::size_t patched() const { return slots_.size(); }

private:
    struct patched_slot {
        void** slot;
        void* original;
    };
    std::vector<patched_slot> slots_;
};

}  // namespace wsc_test
