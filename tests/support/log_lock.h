#pragma once
// Another party to a log file that log.dll writes, for the tests of the writers' lock: the exclusive lock
// of the byte at 2^62 of the file itself, which a writer holds while it appends an entry.

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wsc_test {

// The writers' lock, taken through a handle of its own that opened the file to read it (as any account
// that may read the log can) and held until released.
class log_lock_holder {
public:
    explicit log_lock_holder(const std::filesystem::path& file);
    ~log_lock_holder();
    log_lock_holder(const log_lock_holder&) = delete;
    log_lock_holder& operator=(const log_lock_holder&) = delete;

    bool held() const { return held_; }
    // Why the lock is not held; empty while it is.
    const std::string& failure() const { return failure_; }
    void release();

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool held_ = false;
    std::string failure_;
};

// How a piecewise_log_writer writes: the time between the two pieces of an entry, the time the lock is
// left free after each, and how many entries (0: until stopped).
struct piecewise_timing {
    DWORD middle_ms = 20;
    DWORD between_ms = 20;
    int entries = 0;
};

// A writer beside log.dll's that keeps the lock as they do, only slower: on a thread of its own, it
// appends entries of its own, each under the lock and in two pieces written some time apart, leaving the
// lock free for a while after each. A writer that appends without waiting for the lock lands inside one
// of its entries; one that waits, between them. It opens the file for each entry, as log.dll does, and
// starts once the file exists.
class piecewise_log_writer {
public:
    explicit piecewise_log_writer(std::filesystem::path file, piecewise_timing timing = {});
    ~piecewise_log_writer();
    piecewise_log_writer(const piecewise_log_writer&) = delete;
    piecewise_log_writer& operator=(const piecewise_log_writer&) = delete;

    // The number of entries written whole under the lock so far.
    int written() const { return written_; }
    // Waits (up to 10 s) until the first piece of the first entry is written; false if it was not.
    bool wait_until_inside_an_entry() const;
    // Ends the writing; the number of entries written whole under the lock.
    int stop();
    // Why it stopped writing before it was stopped; empty if it did not.
    std::string failure();

    // The text each line of its entries carries, and no other writer's.
    const std::string& marker() const { return marker_; }
    // What the files hold of this writer's entries: how many are whole, and the lines that carry its
    // marker but are not one of its entries whole (a writer that did not wait for the lock cuts one in two).
    struct found_entries {
        int whole = 0;
        std::vector<std::string> torn;
    };
    found_entries entries_in(const std::vector<std::filesystem::path>& files) const;

private:
    void write_entries();

    const std::filesystem::path file_;
    const piecewise_timing timing_;
    const std::string marker_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> inside_an_entry_{false};
    std::atomic<int> written_{0};
    std::mutex failure_mutex_;
    std::string failure_;
    std::thread thread_;
};

}  // namespace wsc_test
