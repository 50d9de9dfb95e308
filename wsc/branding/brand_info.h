#pragma once
// The fixed names of each brand of the product family, and the record of a resolved installation.

#include <cstdint>
#include <string>

namespace ksn::branding {

enum class Brand : std::uint32_t { InvalidBrand = 0, Orvik = 1, Zel = 2, Pyx = 3 };

enum class Product : std::uint32_t {
    Antivirus = 0,
    Vpn = 2,
    Lumet = 3,
    Pellor = 4,
    Vardel = 5,
    NoProduct = 6,
    PyxVpn = 7,
};

// A plain value: text members point to constants or to copies that live until the process ends; null
// means "not set". Subkey, ProgramFolder and DataFolder are filled by resolution.
struct BrandInfo {
    Brand Brand = Brand::InvalidBrand;
    Product Product = Product::NoProduct;
    const wchar_t* Subkey = nullptr;
    const wchar_t* ProgramFolder = nullptr;
    const wchar_t* DataFolder = nullptr;
    const wchar_t* ImagePrefix = nullptr;
    const wchar_t* BrandTag = nullptr;
    const wchar_t* ProductFolder = nullptr;
    const wchar_t* ProductName = nullptr;
    const wchar_t* CompanyFolder = nullptr;
    const wchar_t* BrandName = nullptr;
    const wchar_t* CompanyFullName = nullptr;
    const wchar_t* LegacyAvName = nullptr;
    const wchar_t* AvName = nullptr;
    const wchar_t* AvServiceImage = nullptr;
    const wchar_t* FirewallName = nullptr;
    const wchar_t* FirewallServiceName = nullptr;
    const wchar_t* FirewallServiceImage = nullptr;
    const wchar_t* FirewallServiceDescription = nullptr;
    const wchar_t* AgentServiceName = nullptr;
    const wchar_t* AgentName = nullptr;
    const wchar_t* AgentServiceDisplayName = nullptr;
    const wchar_t* AgentImage = nullptr;
    const wchar_t* AgentAvServiceName = nullptr;
    const wchar_t* AgentAvServiceDisplayName = nullptr;
    const wchar_t* AgentAvServiceDescription = nullptr;
    const wchar_t* AgentAvServiceImage = nullptr;
    const wchar_t* UiImage = nullptr;
    std::uint32_t BrandBit = 0;

    // Copies of the installation members; a null member raises `error` ("Registry subkey member is
    // empty.", "Program folder member is empty.", "Data folder member is empty.").
    std::wstring GetSubkey() const;
    std::wstring GetProgramFolder() const;
    std::wstring GetDataFolder() const;
};

// The brand's row: the empty record for InvalidBrand. A value outside the enumeration raises `fatal`.
BrandInfo MakeBrandInfo(Brand brand);

}  // namespace ksn::branding
