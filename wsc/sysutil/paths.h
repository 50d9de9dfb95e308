#pragma once
// Where things are on disk: shell folders, and NT device paths turned into paths that the ordinary file
// functions accept.

#include <string>

namespace ksn::sysutil {

// The path of a shell folder (CSIDL_COMMON_APPDATA 35, CSIDL_WINDOWS 36, ...), at most 259 characters.
// When the shell cannot answer, the Windows folder comes from GetWindowsDirectoryW and the common
// application data folder from the registry. Failures raise "Unable to retrieve a path of the known
// folder (%d)!".
std::wstring known_folder_path(int csidl);

// Turns an NT path (\Device\HarddiskVolume2\..., \Device\Mup\..., \SystemRoot\..., \??\C:\...) into a
// drive-letter or UNC path; a path on a volume without a mount path stays a \\?\Volume{...}\ path, and a
// path on a device that no volume maps becomes \\.\GLOBALROOT followed by the NT path. An empty path
// raises `error` 87.
std::wstring nt_path_to_dos_path(const std::wstring& nt_path);

// Replaces the device of `nt_path` by its volume GUID path (\\?\Volume{...}\...). No volume holding the
// path raises `error` 3.
std::wstring nt_path_to_volume_path(const std::wstring& nt_path);

// Replaces the volume GUID path at the start of `volume_path` by the volume's first mount path; gives
// the path unchanged when the volume has none.
std::wstring volume_path_to_dos_path(const std::wstring& volume_path);

// The long form of `path` (GetLongPathNameW), so that an 8.3 spelling of a folder compares equal to its
// long one; the path as given when it cannot be converted. Raises nothing but std::bad_alloc.
std::wstring long_path(const std::wstring& path);

}  // namespace ksn::sysutil
