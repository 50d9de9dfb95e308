#pragma once
// Wine's own WMI locator (the class object of wbemprox.dll in the system folder's wbem folder), to which
// the stand-in hands every namespace that is not Security Center's.

#include <windows.h>
#include <wbemcli.h>

namespace seccenter {

// A new locator of Wine's WMI; an HRESULT on failure.
HRESULT create_wine_locator(IWbemLocator** out) noexcept;

}  // namespace seccenter
