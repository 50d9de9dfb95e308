#pragma once
// Windows' own security products, which Security Center lists beside the registered ones:
//   Windows Defender, instance GUID {D68DDC3A-831F-4fae-9E44-DA132C1ACF46}, an antivirus and antispyware
//     product from Windows 8 on (pathToSignedProductExe windowsdefender://), an antispyware product on
//     Windows Vista and 7 (%ProgramFiles%\Windows Defender\MSASCui.exe). It is on while its service
//     (WinDefend) runs, and from Windows 8 on it steps aside (off, its passive state) while another
//     antivirus reports on; productState 397568 on, 393472 off.
//   Windows Firewall, a firewall product from Windows Vista on, on; listed in the product list of Windows 8
//     and later and counted in the firewall's health, never in root\SecurityCenter2.
// A script (wscctl script windows ...) can give either a fixed state or take it away; reset forgets it.
// Windows' own products report no substatus; their signatures count as up to date.

#include <vector>

#include "public_view.h"

namespace seccenter {

inline constexpr const wchar_t* windows_defender_key = L"WindowsDefender";
inline constexpr const wchar_t* windows_firewall_key = L"WindowsFirewall";

// The kind's products of Windows on the version the stand-in runs on, given whether a registered
// antivirus reports on. Raises std::system_error when the store cannot be read.
std::vector<public_product> windows_products(product_kind kind, bool other_antivirus_on);

}  // namespace seccenter
