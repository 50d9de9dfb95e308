#pragma once
// The access the product's own folders under ProgramData get (the data folder, its log and dump folder):
// SYSTEM and Administrators full control, Users read and execute, inherited by everything made inside,
// and nothing inherited from the folder above (whose default lets any user create files and folders).

namespace ksn::sysutil {

inline constexpr wchar_t protected_folder_sddl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

}  // namespace ksn::sysutil
