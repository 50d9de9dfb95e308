#pragma once
// The steps of `IniFile::Load` that touch the disk, with the lock's bound given, for the tests.

#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ksn::setupkit::detail {

// How long a reader retries for the shared lock another process's exclusive lock keeps from it.
inline constexpr DWORD ini_lock_wait_ms = 30000;
// The largest file read into memory; a larger one fails with ERROR_FILE_TOO_LARGE.
inline constexpr std::uint64_t ini_size_limit = 64ull << 20;

// `path` opened for reading its data (and its size and byte-range locks), sharing read, write and
// delete; an empty handle with the last error when it cannot be opened.
sysutil::unique_file_handle open_ini_file(const std::wstring& path);

// The file's bytes, read under a shared lock on the whole readable range that is retried for up to
// `lock_wait_ms`; false with the failing step's code in the last error (ERROR_LOCK_VIOLATION when the
// lock was not granted in time, logged).
bool read_locked_file(const std::wstring& path, std::vector<unsigned char>& bytes, DWORD lock_wait_ms);

// While one lives, read_locked_file waits `wait_ms` for the lock instead of the bound it is given, and
// keeps the bound it was given: a test holds the lock against a short wait and still sees which bound
// Load asked for. One at a time.
class lock_wait_override {
public:
    explicit lock_wait_override(DWORD wait_ms);
    ~lock_wait_override();
    lock_wait_override(const lock_wait_override&) = delete;
    lock_wait_override& operator=(const lock_wait_override&) = delete;

    // The bound the last read_locked_file call was given while this lived; 0 before any.
    DWORD requested_ms() const;
};

}  // namespace ksn::setupkit::detail
