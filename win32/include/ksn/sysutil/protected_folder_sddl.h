#pragma once
// The access the product's own folders under ProgramData get (the company and product folders, the log
// and dump folder): SYSTEM and Administrators full control of each folder and of everything made inside;
// Users may list the folders (nothing of the product that runs for a user reads the log or the dumps) and
// get nothing on the files; nothing is inherited from the folder above, whose default lets any user create
// files and folders.

namespace ksn::sysutil {

inline constexpr wchar_t protected_folder_sddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x1200a9;;;BU)";

}  // namespace ksn::sysutil
