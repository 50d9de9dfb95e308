/*
 * Keeps the name in a function-local static, so a brand change after the first call has no effect.
 */
#include "setupkit/config_file_name.h"

#include "branding/brand_resolution.h"

namespace ksn::setupkit {

std::wstring config_file_name() {
    static const std::wstring name =
        branding::GetBrand() == branding::Brand::Orvik ? L"orvik5.ini" : L"settings.ini";
    return name;
}

}  // namespace ksn::setupkit
