#include "branding/installation_match.h"

#include "branding/module_resource.h"
#include "branding/text_match.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "sysutil/paths.h"
#include "sysutil/registry.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <mutex>
#include <set>
#include <vector>

namespace ksn::branding {

namespace {

constexpr const char* facility = "branding";

struct candidate_row {
    Brand brand;
    const wchar_t* company_folder;
    const wchar_t* product_folder;
    Product product;
};
constexpr candidate_row candidate_rows[] = {
    {Brand::Orvik, L"Orvik Software", L"Orvik", Product::Antivirus},
    {Brand::Zel, L"ZEL", L"Antivirus", Product::Antivirus},
    {Brand::Orvik, L"Orvik Software", L"Pellor", Product::Pellor},
    {Brand::Zel, L"ZEL", L"Pellor", Product::Pellor},
    {Brand::Orvik, L"Orvik Software", L"Lumet", Product::Lumet},
    {Brand::Zel, L"ZEL", L"Lumet", Product::Lumet},
    {Brand::Orvik, L"Orvik Software", L"Quillan", Product::Vpn},
    {Brand::Zel, L"ZEL", L"Harrow VPN", Product::Vpn},
    {Brand::Orvik, L"Orvik Software", L"Vardel", Product::Vardel},
    {Brand::Zel, L"ZEL", L"Vardel", Product::Vardel},
    {Brand::Pyx, L"Morlen", L"Pyx Tunnel", Product::PyxVpn},
};
constexpr std::size_t candidate_count = std::size(candidate_rows);

// The candidates' subkeys, formatted once; records point into them for the life of the module.
const std::array<std::wstring, candidate_count>& candidate_subkeys() {
    static const std::array<std::wstring, candidate_count> subkeys = [] {
        std::array<std::wstring, candidate_count> texts;
        for (std::size_t i = 0; i < candidate_count; ++i) {
            wchar_t subkey[MAX_PATH];
            _snwprintf(subkey, MAX_PATH, L"SOFTWARE\\%s\\%s", candidate_rows[i].company_folder,
                       candidate_rows[i].product_folder);
            subkey[MAX_PATH - 1] = L'\0';
            texts[i] = subkey;
        }
        return texts;
    }();
    return subkeys;
}

// A copy on the process heap that is never freed: records hand out plain pointers to their texts. Each
// text is copied once, so resolving again (a host that runs many commands) adds nothing.
const wchar_t* process_lifetime_copy(const std::wstring& text) {
    static std::mutex lock;
    static std::vector<const wchar_t*> copies;
    const std::lock_guard guard(lock);
    for (const wchar_t* copy : copies) {
        if (text == copy)
            return copy;
    }
    copies.reserve(copies.size() + 1);
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (!copy)
        throw std::bad_alloc();
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    copies.push_back(copy);
    return copy;
}

struct match {
    const BrandInfo* candidate;
    std::wstring program_folder;
    std::wstring data_folder;
};

BrandInfo matched_record(const match& found) {
    BrandInfo info = *found.candidate;
    info.ProgramFolder = process_lifetime_copy(found.program_folder);
    info.DataFolder = process_lifetime_copy(found.data_folder);
    return info;
}

}  // namespace

std::vector<BrandInfo> MakeCandidateInstallations() {
    const auto& subkeys = candidate_subkeys();
    std::vector<BrandInfo> candidates;
    candidates.reserve(candidate_count);
    for (std::size_t i = 0; i < candidate_count; ++i) {
        BrandInfo info = MakeBrandInfo(candidate_rows[i].brand);
        info.Product = candidate_rows[i].product;
        info.Subkey = subkeys[i].c_str();
        candidates.push_back(info);
    }
    return candidates;
}

BrandInfo GetBrandInfoFromImagePath(const std::wstring& path, const std::vector<BrandInfo>& candidates) {
    const std::wstring long_path = sysutil::long_path(path);
    std::vector<match> kept;
    for (const BrandInfo& candidate : candidates) {
        if (!candidate.Subkey)
            continue;
        std::wstring program_folder;
        if (!sysutil::registry::read_string(HKEY_LOCAL_MACHINE, candidate.Subkey, L"ProgramFolder",
                                            KEY_WOW64_32KEY, program_folder))
            continue;
        // A plain prefix test: a folder also matches a longer sibling name beginning with it.
        if (!StartsWithNoCase(long_path, program_folder))
            continue;
        std::wstring data_folder;
        if (!sysutil::registry::read_string(HKEY_LOCAL_MACHINE, candidate.Subkey, L"DataFolder",
                                            KEY_WOW64_32KEY, data_folder))
            continue;
        kept.push_back({&candidate, std::move(program_folder), std::move(data_folder)});
    }
    if (kept.empty())
        return {};
    if (kept.size() == 1)
        return matched_record(kept.front());

    std::set<Product> products;
    for (const match& found : kept)
        products.insert(found.candidate->Product);
    const bool has_antivirus = products.contains(Product::Antivirus);
    if (has_antivirus && products.size() > 1) {
        std::erase_if(kept,
                      [](const match& found) { return found.candidate->Product != Product::Antivirus; });
    }
    if (products.size() != 1 && !has_antivirus)
        return {};  // several products, none of them the antivirus

    // The brands share folders: the image's own version resource tells them apart. An image that is not
    // loaded from the path, or whose resources cannot be read, cannot choose: that error propagates like
    // every other error of resolution instead of passing for "no match".
    const Brand brand = GetBrandFromModuleResource(GetModuleHandleW(path.c_str()));
    if (brand == Brand::InvalidBrand)
        return {};
    const auto chosen = std::find_if(kept.begin(), kept.end(),
                                     [&](const match& found) { return found.candidate->Brand == brand; });
    return chosen == kept.end() ? BrandInfo{} : matched_record(*chosen);
}

Brand GetBrandFromImagePrefix(const std::wstring& path, std::span<const ImagePrefix> table) {
    log::write(0, facility, L"Image path (GetBrandFromImagePrefix): %ls", path.c_str());
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        throw exceptions::error("Could not extract image name from image path");
    const std::wstring name = path.substr(separator + 1);
    log::write(0, facility, L"Image name: %ls", name.c_str());
    for (const ImagePrefix& row : table) {
        if (name.starts_with(row.prefix))
            return row.brand;
    }
    return Brand::InvalidBrand;
}

}  // namespace ksn::branding
