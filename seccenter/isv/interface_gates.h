#pragma once
// Which interfaces the server offers on the Windows version it runs on: Windows 10 brought the antivirus
// interfaces after IWscAVStatus with its builds, IWscAVStatus3 in build 15014 (default-product requests)
// and IWscAVStatus4 in build 16299 (substatus values). Before them Security Center answers E_NOINTERFACE.

#include <windows.h>

namespace seccenter {

bool interface_offered(REFIID iid) noexcept;

}  // namespace seccenter
