#pragma once
// How writers of one log file keep out of each other's way, across threads and processes: each holds an
// exclusive lock on one byte of the file itself, far beyond any log's end, while it appends an entry or
// rotates the file. Only a process that can open the file takes part, and no writer waits for it longer
// than the bound: a holder that does not let go (another account that opened the file to read it) delays
// a writer once and is then passed by; the entry is still appended whole.

#include <cstdint>

namespace ksn::log {

inline constexpr std::uint64_t entry_lock_offset = std::uint64_t{1} << 62;

// How long a writer waits for the lock; after a wait that ran out, the next ones wait only briefly until
// the lock is had again.
inline constexpr std::uint32_t entry_lock_wait_ms = 1000;
inline constexpr std::uint32_t contended_lock_wait_ms = 10;

}  // namespace ksn::log
