/*
 * Resolves the setupkit installation and keeps single texts of its record as strings. The
 * accessors share one helper, which takes the lifetime object to fill, the BrandInfo member to
 * copy and the message to raise when that member is null.
 */
#include "branding/cached_texts.h"

#include "branding/brand_resolution.h"
#include "framework/exceptions.h"
#include "framework/lifetime_object.h"

namespace ksn::branding {

namespace {

constexpr std::uint32_t cached_text_priority = 10;

lifetime::lifetime_object<std::wstring> ui_image;
lifetime::lifetime_object<std::wstring> company_folder;
lifetime::lifetime_object<std::wstring> product_name;
lifetime::lifetime_object<std::wstring> product_folder;

const std::wstring& cached(lifetime::lifetime_object<std::wstring>& text, const wchar_t* BrandInfo::*member,
                           const char* unset_message) {
    // The resolution sits inside the creator, so a call that finds the text already made does not
    // resolve again.
    return text.get(
        [&] {
            const BrandInfo info = GetBrandInfo(BrandingPlsName::setupkit);
            // Only the third brand leaves a member unset (it has no user interface of its own).
            if (!(info.*member))
                throw exceptions::error("%s", unset_message);
            // Building a std::wstring from a null pointer is undefined, so the check above must
            // stay ahead of this copy.
            return std::wstring(info.*member);
        },
        cached_text_priority);
}

}  // namespace

const std::wstring& CachedUiImage() {
    return cached(ui_image, &BrandInfo::UiImage, "User interface image member is empty.");
}

const std::wstring& CachedCompanyFolder() {
    return cached(company_folder, &BrandInfo::CompanyFolder, "Company folder member is empty.");
}

const std::wstring& CachedProductName() {
    return cached(product_name, &BrandInfo::ProductName, "Product name member is empty.");
}

const std::wstring& CachedProductFolder() {
    return cached(product_folder, &BrandInfo::ProductFolder, "Product folder member is empty.");
}

}  // namespace ksn::branding
