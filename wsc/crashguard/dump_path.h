#pragma once
// Joining a dump's path in a fixed buffer the way PathAppendW does, without loading shlwapi in a crash.

#include <cstddef>

namespace ksn::crashguard {

constexpr std::size_t path_limit = 260;  // characters, terminator included

// Appends `part` to the path in `buffer` (path_limit characters with the terminator) as PathAppendW does:
// a `part` that is absolute (a drive, "X:...", or UNC, "\\server\share...") takes the path's place; any
// other is joined with one backslash (its leading backslashes dropped); then "." and ".." components are
// resolved, never above the root. False, leaving the buffer alone, when the result would not fit.
bool append_path(wchar_t* buffer, const wchar_t* part) noexcept;

}  // namespace ksn::crashguard
