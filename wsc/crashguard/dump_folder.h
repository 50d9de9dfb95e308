#pragma once
// The dump folder at crash time: made when missing, refused when it is a link, and kept to a bounded
// number of the crash guard's own dumps. Kernel32 calls only, in buffers the caller holds: a crash loads no
// library and allocates nothing here.

#include <windows.h>

#include <cstddef>

namespace ksn::crashguard {

// How many of the crash guard's dumps stay in the folder once a new one is written.
constexpr std::size_t dumps_kept = 10;

// Scratch space of the folder routines, part of the dump engine.
struct dump_folder_scratch {
    struct kept_dump {
        FILETIME written;
        wchar_t name[MAX_PATH];
    };
    wchar_t path[MAX_PATH + 1];
    WIN32_FIND_DATAW found;
    kept_dump newest[dumps_kept - 1];
};

// Whether `name` is one the crash guard gives its dumps: "unp", decimal digits, ".mdmp".
bool is_own_dump_name(const wchar_t* name) noexcept;

// Creates `folder` and every missing folder above it with CreateDirectoryW, each with `security`
// (may be null); true when the folder exists afterwards.
bool make_folder_chain(const wchar_t* folder, SECURITY_ATTRIBUTES* security,
                       dump_folder_scratch& scratch) noexcept;

// Whether `folder` is a reparse point (a junction or symbolic link).
bool is_reparse_point(const wchar_t* folder) noexcept;

// Deletes the oldest of the crash guard's dumps in `folder` (by last write time) beyond the newest
// dumps_kept - 1, so that the dump about to be written makes at most dumps_kept. Other files stay.
void delete_oldest_dumps(const wchar_t* folder, dump_folder_scratch& scratch) noexcept;

}  // namespace ksn::crashguard
