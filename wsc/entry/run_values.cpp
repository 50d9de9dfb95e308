/*
 * Fills the process-wide strings of a run from the resolved brand and installation. The GUID is a
 * fixed text per brand, and a brand without one ends the run.
 */
#include "entry/run_values.h"

#include "branding/brand_resolution.h"
#include "branding/cached_texts.h"
#include "branding/installation_info.h"
#include "framework/process_values.h"
#include "framework/exceptions.h"

namespace ksn::entry {

const wchar_t* instance_guid_of(branding::Brand brand) {
    switch (brand) {
        case branding::Brand::Orvik:
            return L"{3c8e2f60-9a7d-4e15-8c4b-6d0f1e7a52b9}";
        case branding::Brand::Zel:
            return L"{E4A07B3D-6F19-42C8-9D5E-0B7C3A1F6E24}";
        case branding::Brand::InvalidBrand:
            throw exceptions::fatal("InvalidBrand occured while resolving INSTANCE_GUID");
        default:
            throw exceptions::fatal("An unknown brand occured while resolving INSTANCE_GUID");
    }
}

void set_process_values() {
    wsc::product_display_name = branding::CachedProductName();
    wsc::company_name = branding::CachedCompanyFolder();
    wsc::wsc_registry_subkey = branding::GetAvRegistrySubkey() + L"\\Wsc";
    // The GUID lookup raises for a brand without one. The three values above are already set by
    // then, while instance_guid keeps what it held before.
    wsc::instance_guid = instance_guid_of(branding::GetBrand());
}

}  // namespace ksn::entry
