#pragma once
// A resolved BrandInfo kept in the process-wide value store, so that every module of the process shares
// one answer.

#include "branding/brand_info.h"

#include <cstdint>
#include <string>

namespace ksn::branding {

// The key prefix a BrandInfo is kept under; this library uses setupkit.
enum class BrandingPlsName : std::uint32_t {
    setupkit = 0,
    browserPellor = 1,
    quillan = 2,
    Lumet = 3,
    pellor = 4
};

// "ksn::branding::setupkit" and so on. A value outside the enumeration raises `error` (-1).
std::string BrandingPlsNameToString(BrandingPlsName name);

// The record stored under `key` (entries key + "Brand", "Product", "Subkey", "ProgramFolder",
// "DataFolder"): the brand's row with the stored product and installation texts, or the empty record when
// no brand is stored. A stored brand outside the enumeration raises `fatal`, an entry of another type
// std::bad_cast.
BrandInfo LoadBrandInfo(const std::string& key);

// Writes the five entries; the texts as private copies that live as long as the process, an unset
// member as null.
void StoreBrandInfo(const BrandInfo& info, const std::string& key);

}  // namespace ksn::branding
