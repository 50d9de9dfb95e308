#pragma once
// The product's folders as a chain of handles: from the first level the product owns down to the folder
// it writes in, each level opened (or made) relative to the handle of the one above and checked before the
// next is opened; the last one is then held (held_folder.h). A path is resolved once, for the level above
// the product's own; after that only handles are trusted. Raises nothing: log.dll, the dumper and the
// installer build this in; failures answer false with GetLastError, as the Win32 calls do.

#include "ksn/sysutil/held_folder.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ksn::sysutil {

enum class missing_levels { refuse, make };

// Opens the folder `root` by its path, then each of `levels` (single names) relative to the one above,
// making a missing one with `descriptor` when `missing` says so, and holds the last. A level is refused
// when it is a reparse point (as Windows shows a junction or symbolic link opened itself), not a folder,
// or not where its name says: its full name must be its parent's followed by its own (Wine
// follows a Unix symbolic link even so, and then names the link's target). A level owned by anyone but
// SYSTEM, the Administrators or this process's user, or whose DACL lets anyone else do more than list it,
// is taken over (folder_security.h: owner Administrators, `descriptor`'s DACL) when the token is SYSTEM's
// or an administrator's, and refused otherwise. False, holding nothing, with ERROR_CANT_ACCESS_FILE for a
// link, ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED for a level that is not the product's and was not
// taken over, ERROR_BAD_PATHNAME for an empty list or a level that is not a single name, else the failed
// call's error.
bool open_folder_chain(const std::wstring& root, const std::vector<std::wstring>& levels,
                       missing_levels missing, PSECURITY_DESCRIPTOR descriptor, held_folder& folder) noexcept;

// The common application data folder (ProgramData) from the profile list in the registry, without the
// caller's environment (a user can set SystemDrive for their own processes, elevated ones included);
// "<system drive>\ProgramData" when it cannot be read.
std::wstring common_data_folder() noexcept;

// The chain of the product folder `path` (absolute: "X:\..." or "\\server\share\..."). Below
// `common_data` every level is the product's and a missing one gets the protected folder descriptor
// (protected_folder_sddl.h). Elsewhere (a folder of a user's own, a test's) the levels are those below the
// nearest folder above `path` that exists, the last one at least, and a missing one gets the private
// folder descriptor of this process's user (folder_security.h).
bool open_product_folder(const std::wstring& path, missing_levels missing, held_folder& folder,
                         const std::wstring& common_data = common_data_folder()) noexcept;

namespace detail {
// For tests: called with a level's index once the level above it (the root for 0) is open and checked,
// right before the level is opened.
inline void (*before_level_opened)(std::size_t index) = nullptr;
}  // namespace detail

}  // namespace ksn::sysutil
