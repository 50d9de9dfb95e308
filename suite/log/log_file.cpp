#include "log_file.h"

#include "log_file_lock.h"
#include "ksn/sysutil/protected_folder.h"
#include "ksn/sysutil/scoped_handle.h"

#include <algorithm>
#include <vector>

namespace ksn::log {

namespace {

using sysutil::unique_file_handle;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` itself, never what a link there points at.
unique_file_handle open_without_following(const std::wstring& path, DWORD access, DWORD disposition) {
    return unique_file_handle(CreateFileW(path.c_str(), access, share_all, nullptr, disposition,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// A file that is a link, or that has another name somewhere else, is someone's way to have the product
// write into a file of their choice.
bool is_plain_file(HANDLE file) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
           info.nNumberOfLinks == 1;
}

bool same_file(HANDLE a, HANDLE b) noexcept {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// The lock of log_file_lock.h, tried until it is had or `wait_ms` have passed.
class entry_lock {
public:
    entry_lock(HANDLE file, DWORD wait_ms) noexcept : file_(file) {
        const ULONGLONG deadline = GetTickCount64() + wait_ms;
        for (DWORD pause = 0;; pause = std::min<DWORD>(pause + 1, 10)) {
            OVERLAPPED at = range();
            if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
                held_ = true;
                return;
            }
            if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() >= deadline)
                return;
            Sleep(pause);
        }
    }
    ~entry_lock() {
        if (held_) {
            OVERLAPPED at = range();
            UnlockFileEx(file_, 0, 1, 0, &at);
        }
    }
    entry_lock(const entry_lock&) = delete;
    entry_lock& operator=(const entry_lock&) = delete;
    bool held() const noexcept { return held_; }

private:
    static OVERLAPPED range() noexcept {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(entry_lock_offset);
        at.OffsetHigh = static_cast<DWORD>(entry_lock_offset >> 32);
        return at;
    }
    HANDLE file_;
    bool held_ = false;
};

// Renames the file of `file` (a handle with DELETE access) to `target`, replacing what is there: the
// name `target` is replaced itself, never followed.
bool rename_by_handle(HANDLE file, const std::wstring& target) {
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size()) * sizeof(wchar_t);
    std::copy(target.begin(), target.end(), info->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size()));
}

bool write_entry(HANDLE file, const std::string& line) noexcept {
    DWORD written = 0;
    return WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}

}  // namespace

log_file::log_file(std::wstring path, std::uint32_t size_limit, std::uint32_t kept_copies)
    : path_(std::move(path)), size_limit_(size_limit), kept_copies_(kept_copies) {
    const std::size_t slash = path_.find_last_of(L"\\/");
    folder_ = slash == std::wstring::npos ? L"." : path_.substr(0, slash);
    sysutil::make_protected_folder(folder_);  // a refused folder shows at each entry: nothing is written
}

// Called with the lock held and `file` over its limit. True when the file at path_ is now another (or
// emptied): the entry goes to that one.
bool log_file::rotate(HANDLE file) noexcept {
    try {
        if (kept_copies_ == 0) {
            const unique_file_handle emptied =
                open_without_following(path_, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
            const LARGE_INTEGER zero{};
            return emptied && same_file(emptied.get(), file) &&
                   SetFilePointerEx(emptied.get(), zero, nullptr, FILE_BEGIN) && SetEndOfFile(emptied.get());
        }
        // The handle written through holds no DELETE access (a reader that does not share deletion would
        // keep every writer out): the file is opened again to be renamed, and must be the one locked.
        const unique_file_handle current =
            open_without_following(path_, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
        if (!current)
            return false;
        if (!same_file(current.get(), file))
            return true;  // another writer rotated it after this one opened it
        for (std::uint32_t copy = kept_copies_; copy > 1; --copy) {
            const unique_file_handle older = open_without_following(
                path_ + L"." + std::to_wstring(copy - 1), DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
            if (older)
                rename_by_handle(older.get(), path_ + L"." + std::to_wstring(copy));
        }
        return rename_by_handle(current.get(), path_ + L".1");
    } catch (...) {
        return false;
    }
}

bool log_file::append(const std::string& line) noexcept {
    try {
        const std::lock_guard threads(threads_);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!sysutil::is_plain_folder(GetFileAttributesW(folder_.c_str())))
                return false;
            // Appending only: the system puts every write at the end of the file, so an entry is written
            // whole at the end even by a writer that did not get the lock.
            const unique_file_handle file = open_without_following(
                path_, FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS);
            if (!file || !is_plain_file(file.get()))
                return false;
            const entry_lock lock(file.get(), contended_ ? contended_lock_wait_ms : entry_lock_wait_ms);
            contended_ = !lock.held();
            LARGE_INTEGER size{};
            // Only the holder of the lock rotates, once per entry.
            if (lock.held() && attempt == 0 && size_limit_ != 0 && GetFileSizeEx(file.get(), &size) &&
                size.QuadPart > 0 && static_cast<std::uint64_t>(size.QuadPart) + line.size() > size_limit_ &&
                rotate(file.get()))
                continue;
            return write_entry(file.get(), line);
        }
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace ksn::log
