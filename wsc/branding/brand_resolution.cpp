#include "branding/brand_resolution.h"

#include "branding/installation_match.h"
#include "branding/module_resource.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "sysutil/files.h"

#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier): the linker's name

namespace ksn::branding {

namespace {

constexpr const char* facility = "branding";

// The module-wide answer of GetBrand; a plain value, as two threads resolving at once write the same.
Brand cached_brand = Brand::InvalidBrand;

HMODULE this_module() {
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

void log_brand(const char* how, Brand brand) {
    log::write(0, facility, "%s, brand: %u", how, static_cast<unsigned>(brand));
}

}  // namespace

BrandInfo GetBrandInfo(BrandingPlsName name) {
    const std::string key = BrandingPlsNameToString(name);
    if (const BrandInfo stored = LoadBrandInfo(key); stored.Brand != Brand::InvalidBrand)
        return stored;

    const std::vector<BrandInfo> candidates = MakeCandidateInstallations();
    if (const BrandInfo found = GetBrandInfoFromImagePath(sysutil::module_path(nullptr), candidates);
        found.Brand != Brand::InvalidBrand) {
        log_brand("BrandInfo matched by process image path", found.Brand);
        StoreBrandInfo(found, key);
        return found;
    }
    // What is found from this module rather than from the process is never stored: another module of the
    // process may belong elsewhere.
    if (const Brand brand = GetBrandFromModuleResource(this_module()); brand != Brand::InvalidBrand) {
        log_brand("Brand matched by module resource", brand);
        return MakeBrandInfo(brand);
    }
    const BrandInfo found = GetBrandInfoFromImagePath(sysutil::this_module_path(), candidates);
    if (found.Brand == Brand::InvalidBrand)
        throw exceptions::error("Cannot retrieve BrandInfo data from registry for PLS key: %s", key.c_str());
    log_brand("BrandInfo matched by module image path", found.Brand);
    return found;
}

Brand GetBrand() {
    if (cached_brand != Brand::InvalidBrand)
        return cached_brand;
    try {
        const Brand brand = GetBrandInfo(BrandingPlsName::setupkit).Brand;
        cached_brand = brand;
        return brand;
    } catch (const exceptions::error&) {
        // Falls through to the image names and the resource.
    }

    const Brand by_process = GetBrandFromImagePrefix(sysutil::module_path(nullptr), image_prefixes);
    cached_brand = by_process;
    if (by_process != Brand::InvalidBrand) {
        log_brand("Brand matched by process image prefix", by_process);
        StoreBrandInfo(MakeBrandInfo(by_process), BrandingPlsNameToString(BrandingPlsName::setupkit));
        return by_process;
    }
    // These two describe this module only, so they are not kept: a later call resolves again.
    if (const Brand brand = GetBrandFromModuleResource(this_module()); brand != Brand::InvalidBrand) {
        log_brand("Brand matched by module resource", brand);
        return brand;
    }
    const Brand by_module = GetBrandFromImagePrefix(sysutil::this_module_path(), image_prefixes);
    if (by_module == Brand::InvalidBrand)
        throw exceptions::error("Unable to recognize brand of the current process/module");
    log_brand("Brand matched by module image prefix", by_module);
    return by_module;
}

}  // namespace ksn::branding
