#pragma once
// Values of the antivirus installation derived from the resolved brand and installation, each with a
// fallback built from the brand's fixed names when the installation is not the antivirus or is unknown.

#include <string>

namespace ksn::branding {

// The antivirus installation's subkey below HKEY_LOCAL_MACHINE: the resolved installation's subkey when
// it is the antivirus, else "SOFTWARE\" + company folder + "\" + product folder of the brand.
std::wstring GetAvRegistrySubkey();

// The resolved installation's program folder, else "ProgramFolder" read below GetAvRegistrySubkey (HKLM,
// 32-bit view); a failed read raises "Unable to retrieve path of the program directory!" with its code.
std::wstring GetProgramFolder();

// The resolved installation's data folder, else the common application data folder followed by the
// brand's company and product folders.
std::wstring GetDataFolder();

// The key below HKEY_CLASSES_ROOT holding the installation's GUID: "ZelPersistentStorage" for the second
// brand, "OrvikPersistentStorage" for every other.
std::wstring GetPersistentStorageName();

}  // namespace ksn::branding
