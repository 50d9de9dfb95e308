#include "branding/self_protection.h"

#include "branding/brand_resolution.h"
#include "branding/sp_access.h"

namespace ksn::branding {

namespace {

// Made when the module loads, ended (its devices closed) when it unloads.
sp_access module_sp_access([] { return GetBrand() == Brand::Orvik; });

}  // namespace

std::uint32_t is_trusted_process(std::uint32_t process_id) noexcept {
    return module_sp_access.is_trusted_process(process_id);
}

}  // namespace ksn::branding
