#include "log_file.h"

#include "log_file_lock.h"
#include "ksn/sysutil/folder_chain.h"
#include "ksn/sysutil/folder_security.h"

#include <algorithm>

namespace ksn::log {

namespace {

using sysutil::unique_file_handle;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// Whether `file`, opened by name at `opened_at` (GetTickCount64), may take the next entry without being
// opened by name again. Only a writer that sees the file's size plus its line over the limit rotates it,
// and sizes only grow (the emptying of kept_copies 0 keeps the name): while the size stays
// log_file::rotation_margin below the limit, nobody can have renamed it. A file deleted meanwhile shows as
// having no name (Wine: unlinked) or a pending deletion (Windows; Wine 8 never reports one). What nothing on
// the handle shows (a user's rename, a deletion Wine does not report) lasts at most held_file_ms: then it is
// opened by name. The calls read what the handle holds: no server round trip under Wine.
bool still_current(HANDLE file, ULONGLONG opened_at, std::uint32_t size_limit) noexcept {
    if (GetTickCount64() - opened_at >= log_file::held_file_ms)
        return false;
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)) ||
        standard.NumberOfLinks != 1 || standard.DeletePending)
        return false;
    return size_limit == 0 ||
           static_cast<std::uint64_t>(standard.EndOfFile.QuadPart) + log_file::rotation_margin <= size_limit;
}

bool write_entry(HANDLE file, const std::string& line) noexcept {
    DWORD written = 0;
    return WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}

}  // namespace

log_file::log_file(const std::wstring& path, std::uint32_t size_limit, std::uint32_t kept_copies)
    : size_limit_(size_limit), kept_copies_(kept_copies) {
    const std::size_t slash = path.find_last_of(L"\\/");
    name_ = slash == std::wstring::npos ? path : path.substr(slash + 1);
    own_user_ = sysutil::own_user();
    file_descriptor_ = sysutil::private_file_descriptor(own_user_.get());
    // A refused folder (a link, a level that is not the product's) shows at each entry: nothing is written.
    if (slash != std::wstring::npos && file_descriptor_)
        sysutil::open_product_folder(path.substr(0, slash), sysutil::missing_levels::make, folder_);
}

log_file::~log_file() {
    if (!held_back_.empty())
        append({});
}

void log_file::hold_back(const std::string& line) noexcept {
    try {
        if (line.empty())
            return;
        if (held_back_.size() >= held_back_limit)
            held_back_.pop_front();
        held_back_.push_back(line);
    } catch (...) {
        // Out of memory: this entry is lost.
    }
}

void log_file::secure_existing(HANDLE file) noexcept {
    if (secured_)
        return;
    secured_ = true;
    if (!sysutil::is_trusted_object(file, own_user_.get(), false) && sysutil::may_take_over())
        sysutil::take_over(file, file_descriptor_.get(), false);
}

// Called with the lock held and `file` over its limit. True when the file named name_ is now another (or
// emptied): the entry goes to that one.
bool log_file::rotate(HANDLE file) noexcept {
    try {
        if (kept_copies_ == 0) {
            const unique_file_handle emptied =
                folder_.open_file(name_.c_str(), FILE_WRITE_DATA, share_all, FILE_OPEN);
            const LARGE_INTEGER zero{};
            return emptied && same_file(emptied.get(), file) &&
                   SetFilePointerEx(emptied.get(), zero, nullptr, FILE_BEGIN) && SetEndOfFile(emptied.get());
        }
        // The handle written through holds no DELETE access (a reader that does not share deletion would
        // keep every writer out): the file is opened again to be renamed, and must be the one locked.
        const unique_file_handle current = folder_.open_file(name_.c_str(), DELETE, share_all, FILE_OPEN);
        if (!current) {
            // Renamed by another writer that has not made the next file yet: the locked one is a copy now,
            // and the entry goes to a new file rather than past the copy's limit.
            return GetLastError() == ERROR_FILE_NOT_FOUND;
        }
        if (!same_file(current.get(), file))
            return true;  // another writer rotated it after this one opened it
        // Each copy moves up by one name; a name that is a link is left alone (open_file refuses it), and
        // replacing a name replaces the name itself, never what a link there points at.
        for (std::uint32_t copy = kept_copies_; copy > 1; --copy) {
            const unique_file_handle older = folder_.open_file(
                (name_ + L"." + std::to_wstring(copy - 1)).c_str(), DELETE, share_all, FILE_OPEN);
            if (older)
                folder_.rename(older.get(), (name_ + L"." + std::to_wstring(copy)).c_str(), true);
        }
        return folder_.rename(current.get(), (name_ + L".1").c_str(), true);
    } catch (...) {
        return false;
    }
}

bool log_file::append(const std::string& line) noexcept {
    try {
        const std::lock_guard threads(threads_);
        if (!folder_)
            return false;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (held_ && !still_current(held_.get(), held_since_, size_limit_))
                held_.reset();  // let go first: a deletion pending on it ends with the last handle
            if (!held_) {
                // Appending only: every write goes to the end of the file (under Wine whole only while
                // the lock below keeps other writers out).
                bool created = false;
                sysutil::unique_file_handle file =
                    folder_.open_file(name_.c_str(), FILE_READ_DATA | FILE_APPEND_DATA | READ_CONTROL,
                                      share_all, FILE_OPEN_IF, file_descriptor_.get(), &created);
                if (!file) {
                    if (GetLastError() == ERROR_SHARING_VIOLATION)
                        hold_back(line);
                    return false;
                }
                if (!created)
                    secure_existing(file.get());
                held_ = std::move(file);
                held_since_ = GetTickCount64();
            }
            const HANDLE file = held_.get();
            // Taken for every entry, not only to rotate: Wine appends at the size it has just read, so
            // two processes appending at once without it overwrite each other's entries.
            const entry_lock lock(file, contended_ ? contended_lock_wait_ms : entry_lock_wait_ms);
            contended_ = !lock.held();
            LARGE_INTEGER size{};
            // Only the holder of the lock rotates, once per entry.
            if (lock.held() && attempt == 0 && size_limit_ != 0 && GetFileSizeEx(file, &size) &&
                size.QuadPart > 0 && static_cast<std::uint64_t>(size.QuadPart) + line.size() > size_limit_ &&
                rotate(file)) {
                held_.reset();
                continue;
            }
            while (!held_back_.empty()) {
                if (!write_entry(file, held_back_.front()))
                    break;
                held_back_.pop_front();
            }
            return line.empty() || write_entry(file, line);
        }
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace ksn::log
