#pragma once
// The DACL of the product's own data and log folders, as SDDL: SYSTEM and Administrators full control,
// Users read and execute, inherited by what is made inside, nothing inherited from above.

namespace ksn::sysutil {

inline constexpr wchar_t protected_folder_sddl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

}  // namespace ksn::sysutil
