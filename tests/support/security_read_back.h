#pragma once
// What the system reads back of a file's or folder's access (GetFileSecurityW by path). Wine keeps no
// descriptor but maps the one a file or folder was made with to its mode bits and reads one back from them:
// made with a descriptor of the product (SYSTEM, Administrators, the user), it reads back without an
// Everyone entry; made with none, with (A;OICI;0x1200a9;;;WD) on a folder and (A;;0x1200a9;;;WD) on a file.
// So a test of a descriptor reads the object it was applied to.

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace wsc_test {

// A SID in text form ("S-1-5-21-..."); "?" when it cannot be converted.
std::wstring sid_text(PSID sid);
// This process token's user in text form, read here without the product's code; empty when unreadable.
std::wstring own_user_sid();

// The DACL read back, in SDDL ("D:..."); "<error N>" when it cannot be read.
std::wstring dacl_read_back(const std::filesystem::path& path);

// The entries of that DACL that give anyone but SYSTEM, the Administrators and this process's user access
// to files: on a file every allowing entry of another, on a folder one it hands on to the files made in it
// (object inherit). Each in SDDL form; "<error N>" when the DACL cannot be read.
std::vector<std::wstring> others_file_access(const std::filesystem::path& path);

}  // namespace wsc_test
