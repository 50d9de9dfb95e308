/*
 * Checks the brand rows, the empty record and the installation getters purely in memory, without
 * the registry or the value store. Expected texts are spelled out instead of being derived, so
 * changing a name in a row that is sampled here needs the same change in the test.
 */
#include "branding/brand_info.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>

namespace ksn::branding {
namespace {

TEST(BrandInfoTest, RowsCarryTheBrandsNames) {
    const BrandInfo orvik = MakeBrandInfo(Brand::Orvik);
    EXPECT_STREQ(orvik.ProductName, L"Orvik Antivirus");
    EXPECT_STREQ(orvik.CompanyFolder, L"ORVIK Software");
    EXPECT_STREQ(orvik.ProductFolder, L"Orvik");
    EXPECT_STREQ(orvik.AvServiceImage, L"OrvikSvc.exe");
    EXPECT_STREQ(orvik.UiImage, L"OrvikUI.exe");
    EXPECT_EQ(orvik.BrandBit, 16u);

    const BrandInfo zel = MakeBrandInfo(Brand::Zel);
    EXPECT_STREQ(zel.ProductName, L"ZEL Antivirus");
    EXPECT_STREQ(zel.CompanyFolder, L"ZEL");
    EXPECT_STREQ(zel.ProductFolder, L"Antivirus");
    EXPECT_STREQ(zel.UiImage, L"ZELUI.exe");
    EXPECT_EQ(zel.BrandBit, 128u);

    const BrandInfo pyx = MakeBrandInfo(Brand::Pyx);
    EXPECT_STREQ(pyx.ProductName, L"Pyx Tunnel");
    EXPECT_STREQ(pyx.CompanyFolder, L"Morlen");
    // Compared with nullptr, not with an empty text: unset members must be null for callers to
    // recognise them.
    EXPECT_EQ(pyx.AvName, nullptr);
    EXPECT_EQ(pyx.UiImage, nullptr);
    EXPECT_EQ(pyx.BrandBit, 256u);

    // Resolution fills these; the rows leave them unset.
    for (const BrandInfo& row : {orvik, zel, pyx}) {
        EXPECT_EQ(row.Product, Product::NoProduct);
        EXPECT_EQ(row.Subkey, nullptr);
        EXPECT_EQ(row.ProgramFolder, nullptr);
        EXPECT_EQ(row.DataFolder, nullptr);
    }
}

TEST(BrandInfoTest, EmptyRecordAndInvalidBrand) {
    const BrandInfo empty = MakeBrandInfo(Brand::InvalidBrand);
    EXPECT_EQ(empty.Brand, Brand::InvalidBrand);
    EXPECT_EQ(empty.Product, Product::NoProduct);
    EXPECT_EQ(empty.ProductName, nullptr);
    EXPECT_EQ(empty.BrandBit, 0u);
    try {
        // One past Pyx (3). The enumeration has a fixed underlying type, so the cast is well
        // defined and the value passes every case to the final throw.
        MakeBrandInfo(static_cast<Brand>(4));
        FAIL();
    } catch (const exceptions::fatal& failure) {
        EXPECT_STREQ(failure.what(), "Not even invalid brand. Wtf?");
    }
}

// First runs each getter with its member null, which shows a mixed-up message, then with three
// different texts, which shows a getter reading the wrong member.
TEST(BrandInfoTest, MemberAccessors) {
    BrandInfo info = MakeBrandInfo(Brand::Orvik);
    const std::pair<std::wstring (BrandInfo::*)() const, const char*> accessors[] = {
        {&BrandInfo::GetSubkey, "Registry subkey member is empty."},
        {&BrandInfo::GetProgramFolder, "Program folder member is empty."},
        {&BrandInfo::GetDataFolder, "Data folder member is empty."},
    };
    for (const auto& [accessor, message] : accessors) {
        try {
            (info.*accessor)();
            // Unlike FAIL, this does not leave the test, so the remaining getters are still
            // checked.
            ADD_FAILURE() << message;
        } catch (const exceptions::error& failure) {
            EXPECT_STREQ(failure.what(), message);
            // The code that `error` carries when it is raised with a message alone.
            EXPECT_EQ(failure.code(), -1);
        }
    }
    info.Subkey = L"SOFTWARE\\Orvik Software\\Orvik";
    // Empty but not null: it must come back as an empty string instead of raising.
    info.ProgramFolder = L"";
    info.DataFolder = L"C:\\ProgramData\\Orvik Software\\Orvik";
    EXPECT_EQ(info.GetSubkey(), L"SOFTWARE\\Orvik Software\\Orvik");
    EXPECT_EQ(info.GetProgramFolder(), L"");
    EXPECT_EQ(info.GetDataFolder(), L"C:\\ProgramData\\Orvik Software\\Orvik");
}

}  // namespace
}  // namespace ksn::branding
