#pragma once
// Matching an image path against the installations the registry records, and against the brands' image
// name prefixes.

#include "branding/brand_info.h"

#include <span>
#include <string>
#include <vector>

namespace ksn::branding {

// The installations a process may belong to, in the order they are tried: each its brand's row with the
// product and the registry subkey "SOFTWARE\<company folder>\<product folder>" set.
std::vector<BrandInfo> MakeCandidateInstallations();

// The candidate whose registered "ProgramFolder" (HKLM, 32-bit view) the long form of `path` begins with
// (ignoring case), with ProgramFolder and DataFolder set to the registered values; a candidate without a
// readable "DataFolder" is left out. When several match, the antivirus ones are kept over the others and
// the version resource of the module loaded from `path` chooses the brand. No match gives the empty record.
// The errors of that resource read (a module not loaded from `path`, no resource section, an empty one)
// propagate.
BrandInfo GetBrandInfoFromImagePath(const std::wstring& path, const std::vector<BrandInfo>& candidates);

struct ImagePrefix {
    const wchar_t* prefix;
    Brand brand;
};
// Prefixes of the brands' executable names, in the order they are tried; the third brand has none.
inline constexpr ImagePrefix image_prefixes[] = {{L"ksn", Brand::Orvik}, {L"zel", Brand::Zel}};

// The brand of the first prefix the file name of `path` begins with (case-sensitive), or 0. A path without
// a directory part raises "Could not extract image name from image path" (`error`, -1).
Brand GetBrandFromImagePrefix(const std::wstring& path, std::span<const ImagePrefix> table);

}  // namespace ksn::branding
