// Resolution in a prefix where the second brand's antivirus is installed (C:\Program Files\ZEL\Antivirus,
// registered under SOFTWARE\ZEL\Antivirus). The test executable lies in no installation and carries no
// resources, so what is resolved comes from the value store or from registry keys a test writes; those
// keys are removed again when the test ends.
#include "branding/brand_resolution.h"

#include "branding/cached_texts.h"
#include "branding/installation_info.h"
#include "framework/exceptions.h"
#include "framework/value_store.h"
#include "support/library_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

namespace ksn::branding {
namespace {

constexpr const char* setupkit = "ksn::branding::setupkit";
constexpr const wchar_t* orvik_key = L"SOFTWARE\\Orvik Software\\Orvik";

void set_string(const wchar_t* subkey, const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, subkey, name, REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

BrandInfo stored_record(Brand brand, Product product, const wchar_t* subkey, const wchar_t* program_folder,
                        const wchar_t* data_folder) {
    BrandInfo info = MakeBrandInfo(brand);
    info.Product = product;
    info.Subkey = subkey;
    info.ProgramFolder = program_folder;
    info.DataFolder = data_folder;
    StoreBrandInfo(info, setupkit);
    return info;
}

class BrandResolutionTest : public testing::Test {
protected:
    void SetUp() override {
        HKEY key = nullptr;
        const LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvik Software", 0, KEY_READ, &key);
        if (status == ERROR_SUCCESS)
            RegCloseKey(key);
        ASSERT_EQ(status, ERROR_FILE_NOT_FOUND) << "this prefix must not hold the first brand's installation";
    }
    void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvik Software"); }

    // The first brand's antivirus registered with an empty program folder, which every path begins with.
    void register_everywhere_installation() {
        set_string(orvik_key, L"ProgramFolder", L"");
        set_string(orvik_key, L"DataFolder", L"D:\\orvik data");
    }
};

TEST_F(BrandResolutionTest, ProcessImagePathMatchIsStoredAndDrivesTheDerivedValues) {
    register_everywhere_installation();
    const BrandInfo found = GetBrandInfo(BrandingPlsName::setupkit);
    EXPECT_EQ(found.Brand, Brand::Orvik);
    EXPECT_EQ(found.Product, Product::Antivirus);
    EXPECT_STREQ(found.Subkey, orvik_key);

    const BrandInfo stored = LoadBrandInfo(setupkit);
    EXPECT_EQ(stored.Brand, Brand::Orvik);
    EXPECT_STREQ(stored.DataFolder, L"D:\\orvik data");
    EXPECT_EQ(GetBrand(), Brand::Orvik);
    EXPECT_EQ(GetAvRegistrySubkey(), orvik_key);
    EXPECT_EQ(GetProgramFolder(), L"");
    EXPECT_EQ(GetDataFolder(), L"D:\\orvik data");
    EXPECT_EQ(CachedCompanyFolder(), L"ORVIK Software");
    EXPECT_EQ(CachedUiImage(), L"OrvikUI.exe");
}

// The same registry, but another module of the process already stored the second brand's clean-up
// product: the store wins and the registry is not consulted.
TEST_F(BrandResolutionTest, StoredBrandShortCircuitsTheRegistry) {
    register_everywhere_installation();
    stored_record(Brand::Zel, Product::Pellor, L"SOFTWARE\\ZEL\\Pellor", L"C:\\Program Files\\ZEL\\Pellor",
                  L"C:\\ProgramData\\ZEL\\Pellor");
    const BrandInfo found = GetBrandInfo(BrandingPlsName::setupkit);
    EXPECT_EQ(found.Brand, Brand::Zel);
    EXPECT_EQ(found.Product, Product::Pellor);
    EXPECT_STREQ(found.ProgramFolder, L"C:\\Program Files\\ZEL\\Pellor");
    EXPECT_EQ(GetBrand(), Brand::Zel);
    // The clean-up product's subkey is not the antivirus's; its folders are still the installation's.
    EXPECT_EQ(GetAvRegistrySubkey(), L"SOFTWARE\\ZEL\\Antivirus");
    EXPECT_EQ(GetProgramFolder(), L"C:\\Program Files\\ZEL\\Pellor");
    EXPECT_EQ(GetDataFolder(), L"C:\\ProgramData\\ZEL\\Pellor");
}

// A record of the brand alone (as resolved by an image prefix): every derived value falls back.
TEST_F(BrandResolutionTest, FallbacksOfABrandOnlyRecord) {
    StoreBrandInfo(MakeBrandInfo(Brand::Zel), setupkit);
    EXPECT_EQ(GetAvRegistrySubkey(), L"SOFTWARE\\ZEL\\Antivirus");
    EXPECT_EQ(GetProgramFolder(), L"C:\\Program Files\\ZEL\\Antivirus");  // read below that subkey
    EXPECT_EQ(GetDataFolder(), L"C:\\ProgramData\\ZEL\\Antivirus");
    EXPECT_EQ(GetPersistentStorageName(), L"ZelPersistentStorage");
    EXPECT_EQ(CachedProductName(), L"ZEL Antivirus");
}

TEST_F(BrandResolutionTest, ProgramFolderFallbackWithoutAnInstallation) {
    StoreBrandInfo(MakeBrandInfo(Brand::Orvik), setupkit);
    EXPECT_EQ(GetAvRegistrySubkey(), L"SOFTWARE\\ORVIK Software\\Orvik");
    EXPECT_TRUE(wsc_test::raises([] { GetProgramFolder(); }, ERROR_FILE_NOT_FOUND,
                                 "Unable to retrieve path of the program directory!"));
    EXPECT_EQ(GetDataFolder(), L"C:\\ProgramData\\ORVIK Software\\Orvik");
    EXPECT_EQ(GetPersistentStorageName(), L"OrvikPersistentStorage");
}

TEST_F(BrandResolutionTest, ThirdBrand) {
    stored_record(Brand::Pyx, Product::PyxVpn, L"SOFTWARE\\Morlen\\Pyx Tunnel",
                  L"C:\\Program Files\\Morlen\\Pyx Tunnel", L"C:\\ProgramData\\Morlen\\Pyx Tunnel");
    EXPECT_EQ(GetAvRegistrySubkey(), L"SOFTWARE\\Morlen\\Pyx Tunnel");  // the fallback: not the antivirus
    EXPECT_EQ(GetPersistentStorageName(), L"OrvikPersistentStorage");
    EXPECT_EQ(CachedProductName(), L"Pyx Tunnel");
    // The third brand has no user interface executable.
    EXPECT_TRUE(wsc_test::raises([] { CachedUiImage(); }, -1, "User interface image member is empty."));
    EXPECT_TRUE(wsc_test::raises([] { CachedUiImage(); }, -1, "Object creation failed"));
}

TEST_F(BrandResolutionTest, CachedTextsAreMadeOnce) {
    StoreBrandInfo(MakeBrandInfo(Brand::Zel), setupkit);
    EXPECT_EQ(CachedProductFolder(), L"Antivirus");
    StoreBrandInfo(MakeBrandInfo(Brand::Orvik), setupkit);
    EXPECT_EQ(GetBrandInfo(BrandingPlsName::setupkit).Brand, Brand::Orvik);
    EXPECT_EQ(CachedProductFolder(), L"Antivirus");
    EXPECT_EQ(CachedCompanyFolder(), L"ORVIK Software");  // made now, from the current record
}

// Only `error` turns into a fallback: a broken store entry passes through as `fatal`.
TEST_F(BrandResolutionTest, FatalPassesThroughTheFallbacks) {
    store::write("ksn::branding::setupkitBrand", static_cast<Brand>(9));
    for (const auto& call :
         {std::function<void()>([] { GetAvRegistrySubkey(); }),
          std::function<void()>([] { GetProgramFolder(); }), std::function<void()>([] { GetDataFolder(); }),
          std::function<void()>([] { GetBrand(); })}) {
        EXPECT_THROW(call(), exceptions::fatal);
    }
}

TEST_F(BrandResolutionTest, NothingMatchesAndTheModuleHasNoResources) {
    // No installation holds the test executable, and it has no version resource to read.
    EXPECT_TRUE(
        wsc_test::raises([] { GetBrandInfo(BrandingPlsName::setupkit); }, -1, "Resource section is empty"));
    EXPECT_TRUE(wsc_test::raises([] { GetBrandInfo(static_cast<BrandingPlsName>(7)); }, -1,
                                 "Could not translate BrandingPlsName enum into string: 7"));
    EXPECT_EQ(LoadBrandInfo(setupkit).Brand, Brand::InvalidBrand);
}

}  // namespace
}  // namespace ksn::branding
