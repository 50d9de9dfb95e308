#pragma once
// A folder checked once and then held open (folder_chain.h opens one): while the handle is open, nobody
// can delete, rename or replace the folder (it is held without delete sharing), and every file in it is
// reached by a bare name relative to the handle. A name that is a link is refused, never followed. The
// file operations allocate nothing: the crash guard uses them while a dump is written.

#include "ksn/sysutil/relative_files.h"
#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <cstddef>
#include <cwchar>

namespace ksn::sysutil {

class held_folder {
public:
    held_folder() = default;
    held_folder(const held_folder&) = delete;
    held_folder& operator=(const held_folder&) = delete;

    // Holds the handle of a folder that has been checked, with the full name (volume included) read from
    // that handle when it was checked (object_name: `length` characters of `name`), which its files are
    // checked against. False, holding nothing, when the name is empty or too long.
    bool hold(unique_file_handle folder, const wchar_t* name, std::size_t length) noexcept;
    void release() noexcept { handle_.reset(); }

    HANDLE get() const noexcept { return handle_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
    // The folder's full name (object_name of relative_files.h).
    const wchar_t* name() const noexcept { return name_; }

    // Opens (FILE_OPEN), creates (FILE_CREATE) or either (FILE_OPEN_IF) the file `name` in this folder,
    // with `descriptor` when it is made. Refused (empty, ERROR_CANT_ACCESS_FILE) unless it is a plain file
    // of this folder (is_plain_file_here); a folder under the name fails as the system answers.
    unique_file_handle open_file(const wchar_t* name, ACCESS_MASK access, ULONG share, ULONG disposition,
                                 PSECURITY_DESCRIPTOR descriptor = nullptr,
                                 bool* created = nullptr) const noexcept;

    // Renames `file` (opened with DELETE) to `name` in this folder.
    bool rename(HANDLE file, const wchar_t* name, bool replace) const noexcept {
        return rename_relative(file, handle_.get(), name, replace);
    }

    // Deletes the file `name` of this folder when open_file accepts it: a link under the name stays, and
    // so does what it points at.
    bool remove(const wchar_t* name) const noexcept;

    // Whether `file` is the plain file `name` directly in this folder: no reparse point, no folder, no
    // other name (a hard link elsewhere), and its own full name is the folder's followed by `name`. The last
    // check is what catches a link under Wine, which follows a Unix symbolic link even when asked to open the
    // link itself and then names the link's target.
    bool is_plain_file_here(HANDLE file, const wchar_t* name) const noexcept;

    // Calls visit(name, entry) for each entry of the folder ("." and ".." left out), reading the listing
    // into `buffer` (`size` bytes, 8-byte aligned) through a handle opened anew on the held folder itself
    // (an empty name relative to it): Wine keeps the first listing read through a handle and gives it
    // again after a restart, without what was made since. Names longer than MAX_PATH - 1 are left out.
    template <class Visit>
    void for_each_entry(void* buffer, DWORD size, Visit visit) const noexcept {
        const unique_file_handle listing = open_relative(
            handle_.get(), L"", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            FILE_OPEN, FILE_DIRECTORY_FILE);
        if (!listing)
            return;
        for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
             GetFileInformationByHandleEx(listing.get(), kind, buffer, size);
             kind = FileIdBothDirectoryInfo) {
            const auto* entry = static_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer);
            for (;;) {
                const std::size_t length = entry->FileNameLength / sizeof(wchar_t);
                wchar_t name[MAX_PATH];
                if (length < MAX_PATH) {
                    std::wmemcpy(name, entry->FileName, length);
                    name[length] = L'\0';
                    if (std::wcscmp(name, L".") != 0 && std::wcscmp(name, L"..") != 0)
                        visit(static_cast<const wchar_t*>(name), *entry);
                }
                if (entry->NextEntryOffset == 0)
                    break;
                entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(
                    reinterpret_cast<const unsigned char*>(entry) + entry->NextEntryOffset);
            }
        }
    }

private:
    unique_file_handle handle_;
    wchar_t name_[object_name_limit + 1] = {};
    std::size_t name_length_ = 0;
};

}  // namespace ksn::sysutil
