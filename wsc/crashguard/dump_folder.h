#pragma once
// The dump folder at crash time: kept to a bounded number of the crash guard's own dumps, through the
// folder's held handle (ksn/sysutil/held_folder.h): listed by the handle, and each stale dump deleted by
// its bare name relative to it (a link under such a name is left, and so is what it points at). Buffers
// the caller holds: a crash loads no library and allocates nothing here.

#include "ksn/sysutil/held_folder.h"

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
    alignas(8) unsigned char listing[8192];
    kept_dump newest[dumps_kept - 1];
};

// Whether `name` is one the crash guard gives its dumps: "unp", decimal digits, ".mdmp".
bool is_own_dump_name(const wchar_t* name) noexcept;

// Deletes the oldest of the crash guard's dumps in `folder` (by last write time) beyond the newest
// dumps_kept - 1, so that the dump about to be written makes at most dumps_kept. Other files stay.
void delete_oldest_dumps(const sysutil::held_folder& folder, dump_folder_scratch& scratch) noexcept;

}  // namespace ksn::crashguard
