// Reading an INI file from disk while other processes may be writing it.
#include "setupkit/ini_file.h"

#include "framework/log.h"
#include "setupkit/ini_file_reading.h"
#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

namespace ksn::setupkit {

namespace detail {

namespace {

constexpr DWORD lock_retry_interval_ms = 50;

// The wait of a living lock_wait_override (none: 0 and false), and the bound the reads asked for under it.
std::atomic<bool> wait_overridden{false};
std::atomic<DWORD> overriding_wait_ms{0};
std::atomic<DWORD> requested_wait_ms{0};

DWORD lock_wait(DWORD requested_ms) {
    if (!wait_overridden.load())
        return requested_ms;
    requested_wait_ms.store(requested_ms);
    return overriding_wait_ms.load();
}

// Holds the shared lock on the whole readable range (offset 0, length 4 GiB - 1) until it goes.
class shared_range_lock {
public:
    // Retries while another handle's exclusive lock keeps it out, up to `wait_ms`: any reader of the file
    // may take such a lock and never let it go, and a wait without a bound would then never end.
    shared_range_lock(HANDLE file, DWORD wait_ms) : file_(file) {
        const ULONGLONG deadline = GetTickCount64() + wait_ms;
        for (;;) {
            range_ = OVERLAPPED{};
            if (LockFileEx(file_, LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0, &range_)) {
                locked_ = true;
                return;
            }
            if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() >= deadline)
                return;
            Sleep(lock_retry_interval_ms);
        }
    }
    ~shared_range_lock() {
        if (locked_) {
            const DWORD last_error = GetLastError();
            UnlockFileEx(file_, 0, 0xFFFFFFFF, 0, &range_);
            SetLastError(last_error);
        }
    }
    shared_range_lock(const shared_range_lock&) = delete;
    shared_range_lock& operator=(const shared_range_lock&) = delete;
    bool locked() const { return locked_; }

private:
    HANDLE file_;
    OVERLAPPED range_{};
    bool locked_ = false;
};

}  // namespace

sysutil::unique_file_handle open_ini_file(const std::wstring& path) {
    // Not GENERIC_READ: it asks for the permissions and extended attributes too, which a file that grants
    // only the reading of its data refuses.
    return sysutil::unique_file_handle(
        CreateFileW(path.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

bool read_locked_file(const std::wstring& path, std::vector<unsigned char>& bytes, DWORD lock_wait_ms) {
    const DWORD wait_ms = lock_wait(lock_wait_ms);
    const sysutil::unique_file_handle file = open_ini_file(path);
    if (!file)
        return false;
    const shared_range_lock lock(file.get(), wait_ms);
    if (!lock.locked()) {
        const DWORD failure = GetLastError();
        if (failure == ERROR_LOCK_VIOLATION)
            log::write(3, "wsc", L"'%s' stayed locked by another process for %lu ms: not read", path.c_str(),
                       static_cast<unsigned long>(wait_ms));
        SetLastError(failure);
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return false;
    if (static_cast<std::uint64_t>(size.QuadPart) > ini_size_limit) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    try {
        bytes.resize(size.LowPart);
    } catch (const std::length_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    } catch (const std::bad_alloc&) {
        // A file this process cannot hold is reported like any other failed read.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), size.LowPart, &read, nullptr))
        return false;
    bytes.resize(read);
    return true;
}

lock_wait_override::lock_wait_override(DWORD wait_ms) {
    requested_wait_ms.store(0);
    overriding_wait_ms.store(wait_ms);
    wait_overridden.store(true);
}

lock_wait_override::~lock_wait_override() {
    wait_overridden.store(false);
}

DWORD lock_wait_override::requested_ms() const {
    return requested_wait_ms.load();
}

}  // namespace detail

bool IniFile::Load(const std::wstring& path) {
    clear_content();
    std::vector<unsigned char> bytes;
    if (!detail::read_locked_file(path, bytes, detail::ini_lock_wait_ms))
        return false;
    try {
        Parse(bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        clear_content();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    SetLastError(0);
    return true;
}

std::int32_t ReadIniInt(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                        std::int32_t default_value) {
    SetLastError(0);
    IniFile file;
    if (!file.Load(path))
        return default_value;
    return file.Section(section).GetInt(key, default_value);
}

}  // namespace ksn::setupkit
