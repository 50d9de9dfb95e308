#pragma once
// The crash guard's log lines of one dump request. While a crash is handled they are kept in fixed
// storage and written once the dump path is over (the dumps written, the dumper ended and the threads it
// suspended resumed), so that nothing in the path waits for the log or allocates for it before the
// in-process writer has run; at other times they are written at once.

#include <cstddef>

namespace ksn::crashguard {

struct crash_note {
    int level;
    const char* narrow;   // the format, narrow ...
    const wchar_t* wide;  // ... or wide (Microsoft semantics: %s is a wide string)
    int number;           // the %d, %u or %x argument, if the format has one
    wchar_t text[261];    // the wide format's %s argument (it comes first), cut to 260 characters
};

// Storage for the lines of one request, prepared with the dump engine.
struct crash_note_storage {
    static constexpr std::size_t capacity = 12;  // more than one request writes
    crash_note notes[capacity];
    std::size_t size;
};

class crash_notes {
public:
    // Lines written as they come.
    crash_notes() noexcept = default;
    // Lines kept in `storage` (emptied now) until flush().
    explicit crash_notes(crash_note_storage& storage) noexcept;
    crash_notes(const crash_notes&) = delete;
    crash_notes& operator=(const crash_notes&) = delete;

    // Nothing more is written: a thread that stopped inside a write to the log may hold its locks.
    void mute() noexcept { muted_ = true; }

    void add(int level, const char* format, int number = 0) noexcept;
    void add(int level, const wchar_t* format, const wchar_t* text, int number = 0) noexcept;

    // Writes the kept lines in the order they came (facility "crashguard"), unless muted.
    void flush() noexcept;

private:
    void write(const crash_note& note) noexcept;

    crash_note_storage* storage_ = nullptr;
    bool muted_ = false;
};

}  // namespace ksn::crashguard
