#pragma once
// One log file shared by every thread and process that writes to it. Each entry is appended whole; writers
// keep apart as log_file_lock.h says. The file is opened by name for an entry and its handle kept for the
// next ones for as long as it is provably still the file of that name (see append), so that rotation by
// one process is seen by all others. The file's folder is the product's own: opened once as a chain of
// checked handles from the first level the product owns (ksn/sysutil/folder_chain.h) and held for as long as
// this object lives, so that it cannot be renamed or replaced meanwhile; the file is created, opened, renamed
// and emptied by its bare name relative to that folder, never through a link or a file with other names.

#include "ksn/sysutil/dacl_descriptor.h"
#include "ksn/sysutil/held_folder.h"
#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace ksn::log {

class log_file {
public:
    // Opens (or makes) the file's folder; a folder refused (a link, not the product's) leaves the object
    // writing nothing. Raises only std::bad_alloc.
    log_file(const std::wstring& path, std::uint32_t size_limit, std::uint32_t kept_copies);
    // The entries still held back (see append) get one more try.
    ~log_file();
    log_file(const log_file&) = delete;
    log_file& operator=(const log_file&) = delete;

    // Appends the line; false when it could not be written. An entry that finds the file held by someone
    // who does not share writing (a reader that opened it sharing reading only) is kept, with at most
    // held_back_limit - 1 others, and written before the next entry that gets through; any other failure
    // loses the entry and nothing else.
    // The handle of the last entry is written through again while the file still has its one name, no
    // deletion pending, was opened by name less than held_file_ms ago and is at least rotation_margin below
    // the size limit (no other writer can have rotated it yet); otherwise the file is opened by name. While
    // it is held, a reader that does not share writing cannot open the file.
    bool append(const std::string& line) noexcept;

    static constexpr std::size_t held_back_limit = 1000;
    // How long a rename nothing on the handle shows (a user's) may go on receiving entries.
    static constexpr ULONGLONG held_file_ms = 1000;
    // Longer than any entry another writer appends before it rotates.
    static constexpr std::uint64_t rotation_margin = 65536;

private:
    bool rotate(HANDLE file) noexcept;
    // An existing file that lets others in (made before the product's files were private) is taken over
    // once per object, when the token may.
    void secure_existing(HANDLE file) noexcept;
    void hold_back(const std::string& line) noexcept;

    sysutil::held_folder folder_;
    std::wstring name_;
    std::uint32_t size_limit_;
    std::uint32_t kept_copies_;
    sysutil::unique_local_memory file_descriptor_;  // what a new log file gets: private to the product
    sysutil::sid_value own_user_;                   // this process's user
    std::mutex threads_;                            // the threads of this process, one at a time
    bool contended_ = false;             // the last wait for the file's lock ran out (guarded by threads_)
    bool secured_ = false;               // guarded by threads_
    sysutil::unique_file_handle held_;   // the file of the last entry (guarded by threads_)
    ULONGLONG held_since_ = 0;           // when held_ was opened by name (guarded by threads_)
    std::deque<std::string> held_back_;  // guarded by threads_
};

}  // namespace ksn::log
