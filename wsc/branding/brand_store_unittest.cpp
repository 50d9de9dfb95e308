/*
 * Checks how a BrandInfo survives a trip through the value store: the key prefix made from a
 * BrandingPlsName, the record stored and loaded under it, and the errors raised for broken
 * entries. The two store tests write under different prefixes, so what one leaves behind does not
 * reach the other.
 */
#include "branding/brand_store.h"

#include "framework/exceptions.h"
#include "framework/value_store.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace ksn::branding {
namespace {

TEST(BrandStoreTest, KeyPrefixes) {
    EXPECT_EQ(BrandingPlsNameToString(BrandingPlsName::setupkit), "ksn::branding::setupkit");
    EXPECT_EQ(BrandingPlsNameToString(BrandingPlsName::browserPellor), "ksn::branding::browserPellor");
    EXPECT_EQ(BrandingPlsNameToString(BrandingPlsName::quillan), "ksn::branding::quillan");
    EXPECT_EQ(BrandingPlsNameToString(BrandingPlsName::Lumet), "ksn::branding::Lumet");
    EXPECT_EQ(BrandingPlsNameToString(BrandingPlsName::pellor), "ksn::branding::pellor");
    // The value 5 belongs to no enumerator, and the message must carry the number itself because
    // there is no name to print.
    try {
        BrandingPlsNameToString(static_cast<BrandingPlsName>(5));
        ADD_FAILURE() << "nothing raised";
    } catch (const exceptions::error& failure) {
        EXPECT_STREQ(failure.what(), "Could not translate BrandingPlsName enum into string: 5");
    }
}

TEST(BrandStoreTest, StoredRecordComesBackWithTheBrandsRow) {
    // Has to run before StoreBrandInfo below: a prefix with no entries loads as an empty record
    // instead of raising.
    EXPECT_EQ(LoadBrandInfo("ksn::branding::setupkit").Brand, Brand::InvalidBrand);
    EXPECT_EQ(LoadBrandInfo("ksn::branding::setupkit").Product, Product::NoProduct);

    std::wstring folder = L"C:\\Program Files\\ZEL\\Pellor";
    BrandInfo info = MakeBrandInfo(Brand::Zel);
    info.Product = Product::Pellor;
    info.ProgramFolder = folder.c_str();
    info.DataFolder = L"";
    StoreBrandInfo(info, "ksn::branding::setupkit");
    folder = L"changed";  // the store keeps a copy of its own

    // The five entries sit under the prefix followed directly by the field name.
    EXPECT_EQ(store::read<Brand>("ksn::branding::setupkitBrand"), Brand::Zel);
    EXPECT_EQ(store::read<const wchar_t*>("ksn::branding::setupkitSubkey"), nullptr);

    const BrandInfo loaded = LoadBrandInfo("ksn::branding::setupkit");
    EXPECT_EQ(loaded.Brand, Brand::Zel);
    EXPECT_EQ(loaded.Product, Product::Pellor);
    EXPECT_EQ(loaded.Subkey, nullptr);  // unset stays unset
    EXPECT_STREQ(loaded.ProgramFolder, L"C:\\Program Files\\ZEL\\Pellor");
    EXPECT_STREQ(loaded.DataFolder, L"");  // empty is not unset
    // The test never sets UiImage; the text belongs to the row MakeBrandInfo gives for Zel.
    EXPECT_STREQ(loaded.UiImage, L"ZELUI.exe");
    // Storing under one prefix must leave the others empty.
    EXPECT_EQ(LoadBrandInfo("ksn::branding::pellor").Brand, Brand::InvalidBrand);
}

TEST(BrandStoreTest, BrokenEntries) {
    // The entry has the right type, so the read itself succeeds and it is the value 9, matching no
    // brand, that raises. The type raised is fatal, which handlers written for error let through.
    store::write("ksn::branding::quillanBrand", static_cast<Brand>(9));
    try {
        LoadBrandInfo("ksn::branding::quillan");
        ADD_FAILURE() << "nothing raised";
    } catch (const exceptions::fatal& failure) {
        EXPECT_STREQ(failure.what(), "Not even invalid brand. Wtf?");
    }
    // Here the stored type is at fault, not the number: an unsigned int is not converted to Brand,
    // so the typed read ends in std::bad_cast.
    store::write("ksn::branding::LumetBrand", 2u);  // written with another type
    EXPECT_THROW(LoadBrandInfo("ksn::branding::Lumet"), std::bad_cast);
}

}  // namespace
}  // namespace ksn::branding
