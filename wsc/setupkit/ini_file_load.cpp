// Reading an INI file from disk while other processes may be writing it.
#include "setupkit/ini_file.h"

#include "sysutil/scoped_handle.h"

#include <windows.h>

#include <new>
#include <stdexcept>
#include <vector>

namespace ksn::setupkit {

namespace {

// Holds the shared lock on the whole readable range (offset 0, length 4 GiB - 1) until it goes.
class shared_range_lock {
public:
    explicit shared_range_lock(HANDLE file) : file_(file) {
        // Without LOCKFILE_FAIL_IMMEDIATELY the call waits while a writer holds an exclusive lock. The
        // system drops a lock when its holder closes the file or ends, so the wait cannot outlive it.
        locked_ = LockFileEx(file_, 0, 0, 0xFFFFFFFF, 0, &range_) != FALSE;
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

// The file's bytes, or false with the failing step's code in the last error.
bool read_locked_file(const std::wstring& path, std::vector<unsigned char>& bytes) {
    sysutil::unique_file_handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return false;
    const shared_range_lock lock(file.get());
    if (!lock.locked())
        return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return false;
    if (size.HighPart != 0) {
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

}  // namespace

bool IniFile::Load(const std::wstring& path) {
    clear_content();
    std::vector<unsigned char> bytes;
    if (!read_locked_file(path, bytes))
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
