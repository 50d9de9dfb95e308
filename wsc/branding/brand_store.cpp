/*
 * Flattens a BrandInfo into five store entries and builds it again from them. Only the brand,
 * product and installation texts are stored; the fixed names come back through MakeBrandInfo. An
 * entry's key is the prefix with the member name joined directly, as in
 * "ksn::branding::setupkitBrand", so loading and storing must agree on both the suffixes and the
 * value types.
 */
#include "branding/brand_store.h"

#include "framework/exceptions.h"
#include "framework/value_store.h"

namespace ksn::branding {

namespace {

// Stores a copy of what `accessor` gives, or null when the member is unset (the accessor raises).
void store_text(const std::string& key, const BrandInfo& info, std::wstring (BrandInfo::*accessor)() const) {
    try {
        store::write_text(key, (info.*accessor)());
    } catch (const exceptions::error&) {
        // The type is spelled out because nullptr alone would be deduced as std::nullptr_t, while
        // LoadBrandInfo reads a const wchar_t*. Writing null also replaces a text left by an
        // earlier record under this key.
        store::write<const wchar_t*>(key, nullptr);
    }
}

}  // namespace

std::string BrandingPlsNameToString(BrandingPlsName name) {
    switch (name) {
        case BrandingPlsName::setupkit:
            return "ksn::branding::setupkit";
        case BrandingPlsName::browserPellor:
            return "ksn::branding::browserPellor";
        case BrandingPlsName::quillan:
            return "ksn::branding::quillan";
        case BrandingPlsName::Lumet:
            return "ksn::branding::Lumet";
        case BrandingPlsName::pellor:
            return "ksn::branding::pellor";
    }
    throw exceptions::error("Could not translate BrandingPlsName enum into string: %d",
                            static_cast<int>(name));
}

BrandInfo LoadBrandInfo(const std::string& key) {
    const Brand brand = store::read<Brand>(key + "Brand");
    // The brand decides alone: without one, the other four entries are not even read.
    if (brand == Brand::InvalidBrand)
        return {};
    // Supplies the fixed names first; the stored values then fill the members a row leaves unset.
    BrandInfo info = MakeBrandInfo(brand);
    info.Product = store::read<Product>(key + "Product");
    info.Subkey = store::read<const wchar_t*>(key + "Subkey");
    info.ProgramFolder = store::read<const wchar_t*>(key + "ProgramFolder");
    info.DataFolder = store::read<const wchar_t*>(key + "DataFolder");
    return info;
}

void StoreBrandInfo(const BrandInfo& info, const std::string& key) {
    store::write(key + "Brand", info.Brand);
    store::write(key + "Product", info.Product);
    store_text(key + "Subkey", info, &BrandInfo::GetSubkey);
    store_text(key + "ProgramFolder", info, &BrandInfo::GetProgramFolder);
    store_text(key + "DataFolder", info, &BrandInfo::GetDataFolder);
}

}  // namespace ksn::branding
