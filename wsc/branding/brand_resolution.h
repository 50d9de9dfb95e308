#pragma once
// Which brand and which installation the current process (or, failing that, this module) belongs to.

#include "branding/brand_info.h"
#include "branding/brand_store.h"

namespace ksn::branding {

// The brand of the process, never InvalidBrand: from the installation (GetBrandInfo), else from the
// process image's name prefix, this module's version resource or this module's name prefix. The answer
// from the installation or the process prefix is kept for the life of the module. Raises `error` (-1)
// "Unable to recognize brand of the current process/module" when no way succeeds.
Brand GetBrand();

// The installation: the record stored in the process-wide value store under `name`'s key, else the
// registered installation whose program folder holds the process image (then stored), else a brand-only
// record from this module's version resource, else the installation holding this module. Raises `error`
// (-1) "Cannot retrieve BrandInfo data from registry for PLS key: %s" when none is found.
BrandInfo GetBrandInfo(BrandingPlsName name);

}  // namespace ksn::branding
