#include "branding/installation_match.h"

#include "framework/exceptions.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace ksn::branding {
namespace {

namespace fs = std::filesystem;

void set_string(const std::wstring& subkey, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Installations registered under a key of this test's own (SOFTWARE\wsc-brand-tests\<pid>), with program
// folders in a temporary folder of its own, and company modules placed and loaded there. Everything is
// removed when the test ends.
class ImagePathMatchTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / (L"wsc_brand_" + std::to_wstring(GetCurrentProcessId()));
        fs::create_directories(root_);
        key_root_ = L"SOFTWARE\\wsc-brand-tests\\" + std::to_wstring(GetCurrentProcessId());
    }
    void TearDown() override {
        for (const HMODULE module : modules_)
            FreeLibrary(module);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_root_.c_str());
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::wstring folder(const std::wstring& relative) const { return (root_ / relative).wstring(); }

    // A candidate of `brand` and `product` whose registered ProgramFolder is `program_folder`, with a
    // DataFolder unless told otherwise.
    void add(Brand brand, Product product, const std::wstring& program_folder, bool with_data_folder = true) {
        BrandInfo candidate = MakeBrandInfo(brand);
        candidate.Product = product;
        subkeys_.push_back(key_root_ + L"\\" + std::to_wstring(subkeys_.size()));
        candidate.Subkey = subkeys_.back().c_str();
        set_string(subkeys_.back(), L"ProgramFolder", program_folder);
        if (with_data_folder)
            set_string(subkeys_.back(), L"DataFolder", L"D:\\data\\" + std::to_wstring(subkeys_.size()));
        candidates_.push_back(candidate);
    }

    // Copies brand_company_<variant>.dll to `relative` below the root and loads it there.
    std::wstring place(const std::wstring& variant, const std::wstring& relative) {
        const fs::path target = root_ / relative / (L"company_" + variant + L".dll");
        fs::create_directories(target.parent_path());
        fs::copy_file(wsc_test::bin_folder() + L"brand_company_" + variant + L".dll", target,
                      fs::copy_options::overwrite_existing);
        const HMODULE module = LoadLibraryW(target.c_str());
        EXPECT_NE(module, nullptr) << GetLastError();
        modules_.push_back(module);
        return target.wstring();
    }

    BrandInfo match(const std::wstring& path) { return GetBrandInfoFromImagePath(path, candidates_); }

    fs::path root_;
    std::wstring key_root_;
    std::deque<std::wstring> subkeys_;
    std::vector<BrandInfo> candidates_;
    std::vector<HMODULE> modules_;
};

TEST_F(ImagePathMatchTest, SingleMatchTakesTheRegisteredFolders) {
    add(Brand::Zel, Product::Antivirus, folder(L"ZEL"));
    add(Brand::Orvik, Product::Antivirus, folder(L"Orvik"));
    // The only match is taken as it is, whatever the image's version resource says.
    const BrandInfo found = match(place(L"morlen", L"Orvik\\bin"));
    EXPECT_EQ(found.Brand, Brand::Orvik);
    EXPECT_EQ(found.Product, Product::Antivirus);
    EXPECT_STREQ(found.Subkey, candidates_[1].Subkey);
    EXPECT_EQ(std::wstring(found.ProgramFolder), folder(L"Orvik"));
    EXPECT_STREQ(found.DataFolder, L"D:\\data\\2");
    EXPECT_STREQ(found.ProductName, L"Orvik Antivirus");
}

// One brand's antivirus folder lies inside the other's: the image's CompanyName decides.
TEST_F(ImagePathMatchTest, NestedProgramFoldersDecidedByCompanyName) {
    add(Brand::Orvik, Product::Antivirus, folder(L"A"));
    add(Brand::Zel, Product::Antivirus, folder(L"A\\B"));
    const std::pair<const wchar_t*, Brand> cases[] = {
        {L"zel", Brand::Zel},
        {L"orvik_upper", Brand::Orvik},
        {L"both", Brand::Orvik},
        {L"morlen", Brand::InvalidBrand},  // names neither brand: no match from this image
    };
    for (const auto& [variant, brand] : cases) {
        const BrandInfo found = match(place(variant, L"A\\B"));
        EXPECT_EQ(found.Brand, brand) << testing::PrintToString(std::wstring(variant));
        if (brand == Brand::Zel) {
            EXPECT_EQ(std::wstring(found.ProgramFolder), folder(L"A\\B"));
        }
        if (brand == Brand::Orvik) {
            EXPECT_EQ(std::wstring(found.ProgramFolder), folder(L"A"));
        }
    }
}

// The antivirus and a clean-up product both match: only the antivirus is kept, then the CompanyName
// chooses among the kept ones.
TEST_F(ImagePathMatchTest, AntivirusKeptOverCleanUp) {
    add(Brand::Zel, Product::Pellor, folder(L"A"));
    add(Brand::Orvik, Product::Antivirus, folder(L"A\\B"));
    EXPECT_EQ(match(place(L"orvik_mixed", L"A\\B")).Product, Product::Antivirus);
    // The second brand matched only through its clean-up product, which was dropped.
    EXPECT_EQ(match(place(L"zel", L"A\\B")).Brand, Brand::InvalidBrand);
}

TEST_F(ImagePathMatchTest, TwoProductsWithoutAntivirusGiveNoMatch) {
    add(Brand::Orvik, Product::Pellor, folder(L"A"));
    add(Brand::Orvik, Product::Lumet, folder(L"A\\B"));
    EXPECT_EQ(match(place(L"orvik_upper", L"A\\B")).Brand, Brand::InvalidBrand);
}

TEST_F(ImagePathMatchTest, OneProductOfTwoBrandsDecidedByCompanyName) {
    add(Brand::Orvik, Product::Pellor, folder(L"A"));
    add(Brand::Zel, Product::Pellor, folder(L"A"));
    const BrandInfo found = match(place(L"zel", L"A"));
    EXPECT_EQ(found.Brand, Brand::Zel);
    EXPECT_EQ(found.Product, Product::Pellor);
}

TEST_F(ImagePathMatchTest, CandidateWithoutDataFolderIsIgnored) {
    add(Brand::Orvik, Product::Antivirus, folder(L"A"), false);
    const std::wstring image = place(L"orvik_upper", L"A");
    EXPECT_EQ(match(image).Brand, Brand::InvalidBrand);
    // With a second candidate the one left is a single match, taken without the resource.
    add(Brand::Zel, Product::Antivirus, folder(L"A"));
    EXPECT_EQ(match(image).Brand, Brand::Zel);
}

TEST_F(ImagePathMatchTest, ProgramFolderComparedAsAPrefixIgnoringCase) {
    const std::wstring image = place(L"morlen", L"Orvik2\\bin");
    struct folder_case {
        std::wstring program_folder;
        bool matches;
    };
    std::wstring upper = folder(L"Orvik2");
    for (wchar_t& c : upper)
        c = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
    const folder_case cases[] = {
        {upper, true},
        {folder(L"Orvik"), true},  // a longer sibling folder name beginning with it
        {L"", true},               // an empty folder matches every path
        {folder(L"Orvik2\\bin\\deeper\\than\\the\\image"), false},
        {folder(L"Orvik3"), false},
    };
    for (const folder_case& c : cases) {
        candidates_.clear();
        add(Brand::Orvik, Product::Antivirus, c.program_folder);
        EXPECT_EQ(match(image).Brand != Brand::InvalidBrand, c.matches)
            << testing::PrintToString(c.program_folder);
    }
}

// Several matches need the module loaded from the path; one that is not loaded is an error.
TEST_F(ImagePathMatchTest, SeveralMatchesForAnImageNotLoaded) {
    add(Brand::Orvik, Product::Antivirus, folder(L"A"));
    add(Brand::Zel, Product::Antivirus, folder(L"A"));
    try {
        match(folder(L"A\\not_loaded.dll"));
        ADD_FAILURE() << "nothing raised";
    } catch (const exceptions::error& failure) {
        EXPECT_STREQ(failure.what(), "hModule is invalid");
    }
}

// Several matches and an image whose resources cannot be read: the tie-break cannot be made, and that
// error ends the match (and the resolution step that asked for it) instead of passing for no match.
TEST_F(ImagePathMatchTest, SeveralMatchesForAnImageWithoutResources) {
    add(Brand::Orvik, Product::Antivirus, folder(L"A"));
    add(Brand::Zel, Product::Antivirus, folder(L"A"));
    const std::wstring image = place(L"none", L"A");
    try {
        const BrandInfo found = match(image);
        ADD_FAILURE() << "nothing raised; brand " << static_cast<int>(found.Brand);
    } catch (const exceptions::error& failure) {
        EXPECT_EQ(failure.code(), -1);
        EXPECT_STREQ(failure.what(), "Resource section is empty");
    }
}

// The busy bytes of every heap of the process.
std::size_t heap_bytes_in_use() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    std::size_t total = 0;
    for (const HANDLE heap : heaps) {
        if (!HeapLock(heap))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return total;
}

// Resolving again and again (a host that calls run many times) does not grow the process's heaps.
TEST_F(ImagePathMatchTest, RepeatedMatchesKeepNoNewCopies) {
    add(Brand::Orvik, Product::Antivirus, folder(L"Orvik"));
    add(Brand::Zel, Product::Antivirus, folder(L"Orvik"));
    const std::wstring image = place(L"zel", L"Orvik\\bin");
    const std::wstring single = folder(L"Single");
    add(Brand::Orvik, Product::Pellor, single);
    std::vector<BrandInfo> only_single{candidates_.back()};
    const std::wstring single_image = place(L"morlen", L"Single\\bin");
    // Once each, so that whatever is made once for the process is made before the count.
    ASSERT_EQ(match(image).Brand, Brand::Zel);
    ASSERT_EQ(GetBrandInfoFromImagePath(single_image, only_single).Brand, Brand::Orvik);
    const std::size_t before = heap_bytes_in_use();
    ASSERT_GT(before, 0u) << "the heaps could not be walked";
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(match(image).Brand, Brand::Zel);
        ASSERT_EQ(GetBrandInfoFromImagePath(single_image, only_single).Brand, Brand::Orvik);
    }
    const std::size_t after = heap_bytes_in_use();
    EXPECT_LT(after, before + 16384) << "the heaps grew by " << (after - before) << " bytes in 1000 matches";
}

TEST(CandidateInstallationsTest, ElevenRowsInOrder) {
    const std::vector<BrandInfo> candidates = MakeCandidateInstallations();
    ASSERT_EQ(candidates.size(), 11u);
    const std::tuple<std::size_t, Brand, Product, const wchar_t*> rows[] = {
        {0, Brand::Orvik, Product::Antivirus, L"SOFTWARE\\Orvik Software\\Orvik"},
        {1, Brand::Zel, Product::Antivirus, L"SOFTWARE\\ZEL\\Antivirus"},
        {3, Brand::Zel, Product::Pellor, L"SOFTWARE\\ZEL\\Pellor"},
        {6, Brand::Orvik, Product::Vpn, L"SOFTWARE\\Orvik Software\\Quillan"},
        {7, Brand::Zel, Product::Vpn, L"SOFTWARE\\ZEL\\Harrow VPN"},
        {9, Brand::Zel, Product::Vardel, L"SOFTWARE\\ZEL\\Vardel"},
        {10, Brand::Pyx, Product::PyxVpn, L"SOFTWARE\\Morlen\\Pyx Tunnel"},
    };
    for (const auto& [index, brand, product, subkey] : rows) {
        EXPECT_EQ(candidates[index].Brand, brand) << index;
        EXPECT_EQ(candidates[index].Product, product) << index;
        EXPECT_STREQ(candidates[index].Subkey, subkey) << index;
        EXPECT_EQ(candidates[index].ProgramFolder, nullptr) << index;
    }
    // Each row is its brand's row otherwise.
    EXPECT_STREQ(candidates[2].UiImage, L"OrvikUI.exe");
    EXPECT_STREQ(candidates[10].CompanyFolder, L"Morlen");
}

TEST(ImagePrefixTest, FileNameBeginsWithThePrefixExactly) {
    const std::pair<const wchar_t*, Brand> cases[] = {
        {L"C:\\Program Files\\x\\ksnUI.exe", Brand::Orvik},
        {L"C:\\x\\zelsvc.exe", Brand::Zel},
        {L"c:/x/ksn.exe", Brand::Orvik},
        {L"C:\\x\\KSNSVC.exe", Brand::InvalidBrand},  // case-sensitive
        {L"C:\\x\\Zelsvc.exe", Brand::InvalidBrand},
        {L"C:\\x\\pyx.exe", Brand::InvalidBrand},    // the third brand has no prefix
        {L"C:\\ksn\\wsc.dll", Brand::InvalidBrand},  // only the file name counts
    };
    for (const auto& [path, brand] : cases)
        EXPECT_EQ(GetBrandFromImagePrefix(path, image_prefixes), brand)
            << testing::PrintToString(std::wstring(path));
    try {
        GetBrandFromImagePrefix(L"ksnUI.exe", image_prefixes);
        ADD_FAILURE() << "nothing raised";
    } catch (const exceptions::error& failure) {
        EXPECT_STREQ(failure.what(), "Could not extract image name from image path");
        EXPECT_EQ(failure.code(), -1);
    }
}

}  // namespace
}  // namespace ksn::branding
