/*
 * Builds the fixed record of a brand from string literals and gives checked access to the three
 * installation texts. MakeBrandInfo picks a row builder by brand; the rows leave the product and
 * the installation members at their defaults, so a caller has to fill those before the getters
 * succeed. The getters share one null check that turns an unset member into an exception. Copying
 * a record copies pointers only, which is enough because literals live as long as the module that
 * holds them.
 */
#include "branding/brand_info.h"

#include "framework/exceptions.h"

namespace ksn::branding {

namespace {

// Members are assigned by name, so one that a row leaves out keeps its default of null or 0
// instead of shifting the others.
BrandInfo orvik_row() {
    BrandInfo row;
    row.Brand = Brand::Orvik;
    row.ImagePrefix = L"ksn";
    row.BrandTag = L"orvik";
    row.ProductFolder = L"Orvik";
    row.ProductName = L"Orvik Antivirus";
    row.CompanyFolder = L"ORVIK Software";
    row.BrandName = L"Orvik";
    row.CompanyFullName = L"ORVIK Software";
    row.LegacyAvName = L"Orvik Anti-Virus";
    row.AvName = L"Orvik Antivirus";
    row.AvServiceImage = L"OrvikSvc.exe";
    row.FirewallName = L"Orvik Firewall";
    row.FirewallServiceName = L"Orvik Firewall Service";
    row.FirewallServiceImage = L"tarnServ.exe";
    row.FirewallServiceDescription = L"Filters the network traffic of this computer for Orvik Antivirus.";
    row.AgentServiceName = L"ksnDorv";
    row.AgentName = L"Orvik Dorvan Agent";
    row.AgentServiceDisplayName = L"Orvik Dorvan Agent";
    row.AgentImage = L"dorv.exe";
    row.AgentAvServiceName = L"Orvik Dorvan Agent Antivirus Service";
    row.AgentAvServiceDisplayName = L"Orvik Dorvan Agent Antivirus Service";
    row.AgentAvServiceDescription = L"Orvik Dorvan Agent Antivirus Service";
    row.AgentAvServiceImage = L"dorvavsvc.exe";
    row.UiImage = L"OrvikUI.exe";
    // The rows use distinct powers of two here (16, 128, 256), unlike the enumeration's 1, 2 and
    // 3, so the two numbers are not interchangeable.
    row.BrandBit = 16;
    return row;
}

BrandInfo zel_row() {
    BrandInfo row;
    row.Brand = Brand::Zel;
    row.ImagePrefix = L"zel";
    row.BrandTag = L"zel";
    // Together with CompanyFolder this gives ZEL\Antivirus, while the Orvik row gives ORVIK
    // Software\Orvik: the brand name sits in a different part of the path.
    row.ProductFolder = L"Antivirus";
    row.ProductName = L"ZEL Antivirus";
    row.CompanyFolder = L"ZEL";
    row.BrandName = L"ZEL";
    row.CompanyFullName = L"ZEL Technologies";
    row.LegacyAvName = L"ZEL Antivirus";
    row.AvName = L"ZEL Antivirus";
    row.AvServiceImage = L"ZELSvc.exe";
    row.FirewallName = L"ZEL Firewall";
    row.FirewallServiceName = L"ZEL Firewall Service";
    // The same image name as in the Orvik row, as is dorv.exe below, so these file names alone
    // cannot tell the two brands apart.
    row.FirewallServiceImage = L"tarnServ.exe";
    row.FirewallServiceDescription = L"Filters the network traffic of this computer for ZEL Antivirus.";
    row.AgentServiceName = L"zelDorv";
    row.AgentName = L"ZEL Dorvan Agent";
    row.AgentServiceDisplayName = L"ZEL Dorvan Agent";
    row.AgentImage = L"dorv.exe";
    row.AgentAvServiceName = L"ZEL Dorvan Agent Antivirus Service";
    row.AgentAvServiceDisplayName = L"ZEL Dorvan Agent Antivirus Service";
    row.AgentAvServiceDescription = L"ZEL Dorvan Agent Antivirus Service";
    row.AgentAvServiceImage = L"dorvavsvc.exe";
    row.UiImage = L"ZELUI.exe";
    row.BrandBit = 128;
    return row;
}

// Sets no antivirus, firewall, agent or user interface names. They stay null, so code that handles
// every brand must test them before making a string from them.
BrandInfo pyx_row() {
    BrandInfo row;
    row.Brand = Brand::Pyx;
    row.ImagePrefix = L"pyx";
    row.BrandTag = L"pyx";
    row.ProductFolder = L"Pyx Tunnel";
    row.ProductName = L"Pyx Tunnel";
    row.CompanyFolder = L"Morlen";
    row.BrandName = L"Morlen";
    row.CompanyFullName = L"Morlen";
    row.BrandBit = 256;
    return row;
}

// Only null counts as unset; an empty text is returned as it is. The result is a copy, independent
// of the pointer's lifetime.
std::wstring required(const wchar_t* member, const char* message) {
    if (!member)
        throw exceptions::error("%s", message);
    return member;
}

}  // namespace

std::wstring BrandInfo::GetSubkey() const {
    return required(Subkey, "Registry subkey member is empty.");
}

std::wstring BrandInfo::GetProgramFolder() const {
    return required(ProgramFolder, "Program folder member is empty.");
}

std::wstring BrandInfo::GetDataFolder() const {
    return required(DataFolder, "Data folder member is empty.");
}

BrandInfo MakeBrandInfo(Brand brand) {
    switch (brand) {
        case Brand::InvalidBrand:
            return {};
        case Brand::Orvik:
            return orvik_row();
        case Brand::Zel:
            return zel_row();
        case Brand::Pyx:
            return pyx_row();
    }
    // Reached only by a number cast from outside the enumeration, such as 4. Being `fatal`, it is
    // not caught by the handlers for `error` that turn a failed resolution into a fallback.
    throw exceptions::fatal("Not even invalid brand. Wtf?");
}

}  // namespace ksn::branding
