#pragma once
// The brand named by a module's version resource, read from the loaded image in memory.

#include "branding/brand_info.h"

#include <windows.h>

namespace ksn::branding {

// Brand 1 when a CompanyName string of the version resource contains "Orvik", else 2 when it contains
// "ZEL" (both ignoring case), else 0; the third brand is never found this way. A node of the version block
// that does not fit in its parent (a zero or too large length, a key without its terminator) ends the walk
// with what was found before it. A null handle raises "hModule is invalid", an image without a resource
// data directory "There is no resource section in module", an empty one "Resource section is empty"
// (`error`, code -1).
Brand GetBrandFromModuleResource(HMODULE module);

}  // namespace ksn::branding
