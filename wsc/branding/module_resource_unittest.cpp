/*
 * Tests the brand lookup on images built in memory and on real DLLs. The builders make a version
 * block from nested nodes, fake_image wraps it in the headers and resource directory that a mapped
 * module has, and brand_of runs the lookup on the result. Broken input comes in two ways: a
 * mutation changes bytes of the finished block, or an image_layout changes the sizes and addresses
 * that the image states about it. The last tests load modules from the test folder.
 */
#include "branding/module_resource.h"

#include "framework/exceptions.h"
#include "support/library_error.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ksn::branding {
namespace {

using bytes = std::vector<BYTE>;

// ---- Version blocks in the standard layout, built field by field so that tests can break them.

void pad4(bytes& out) {
    while (out.size() % 4)
        out.push_back(0);
}

void put_u16(bytes& out, std::size_t at, std::uint16_t value) {
    std::memcpy(out.data() + at, &value, 2);
}

// Builds a node from its inner parts outwards: children come in finished, with their lengths set.
// For the key CompanyName and the text "zel" the header takes 6 bytes and the key with its
// terminator 24, padding brings 30 to 32, and the value of 8 bytes ends the node at 40, the length
// written to its header.
bytes node(const std::wstring& key, std::uint16_t type, const bytes& value, std::uint16_t value_length,
           const std::vector<bytes>& children) {
    bytes out(6, 0);
    for (const wchar_t c : key + L'\0') {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    pad4(out);
    out.insert(out.end(), value.begin(), value.end());
    for (const bytes& child : children) {
        // Padding goes in front of a child, not behind it, so a node's own length leaves out the
        // gap after it and a reader must round up to reach the next sibling.
        pad4(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    put_u16(out, 0, static_cast<std::uint16_t>(out.size()));
    put_u16(out, 2, value_length);
    put_u16(out, 4, type);
    return out;
}

// The value length of a text node counts characters with the terminator, not bytes: "zel" gives 4
// although its value takes 8 bytes.
bytes string_node(const std::wstring& key, const std::wstring& text) {
    bytes value;
    for (const wchar_t c : text + L'\0') {
        value.push_back(static_cast<BYTE>(c & 0xFF));
        value.push_back(static_cast<BYTE>(c >> 8));
    }
    return node(key, 1, value, static_cast<std::uint16_t>(text.size() + 1), {});
}

bytes version_block(const std::vector<bytes>& tables) {
    const bytes fixed_info(52, 0);
    // VarFileInfo comes before StringFileInfo, so the lookup has to step over a node without
    // strings. Translation is a binary value (type 0), so its length of 4 counts bytes.
    const bytes var_info = node(L"VarFileInfo", 1, {}, 0, {node(L"Translation", 0, {9, 4, 0xB0, 4}, 4, {})});
    return node(L"VS_VERSION_INFO", 0, fixed_info, 52, {var_info, node(L"StringFileInfo", 1, {}, 0, tables)});
}

bytes string_table(const std::vector<bytes>& strings) {
    return node(L"040904b0", 1, {}, 0, strings);
}

// The offset of the node whose key is `key`.
std::size_t node_offset(const bytes& block, const std::wstring& key) {
    // The search starts at 6, where the root's key lies behind its header, and moves by 2 because
    // keys start at even offsets. It compares without the terminator and takes the first match, so
    // `key` must not occur earlier in the block, not even as part of a longer name or value.
    for (std::size_t at = 6; at + key.size() * 2 <= block.size(); at += 2) {
        if (std::memcmp(block.data() + at, key.c_str(), key.size() * 2) == 0)
            return at - 6;
    }
    ADD_FAILURE() << "no node " << testing::PrintToString(key);
    return 0;
}

// ---- An image as the loader maps it: headers, then a resource section holding the version resource.

struct image_layout {
    // A count of 2 or less leaves the resource directory, index 2, outside the table, even though
    // fake_image still fills it in.
    std::uint32_t rva_count = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    std::optional<DWORD> resource_size;    // of the resource data directory; else all of it
    std::optional<DWORD> data_size;        // of the version data entry; else the whole block
    std::uint32_t data_offset_change = 0;  // added to the version data entry's address
};

// Offsets in the section: three directories at 0, 24 and 48, each a 16-byte header with one 8-byte
// entry, then the 16-byte data entry at 72 and the version block at 88. The section starts at
// 0x200, so the block lies at 600 in the image.
class fake_image {
public:
    fake_image(const bytes& block, const image_layout& layout) : words_((0x400 + block.size()) / 4 + 64, 0) {
        BYTE* base = reinterpret_cast<BYTE*>(words_.data());
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        dos->e_magic = IMAGE_DOS_SIGNATURE;
        dos->e_lfanew = 64;
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + 64);
        nt->Signature = IMAGE_NT_SIGNATURE;
        nt->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        nt->OptionalHeader.NumberOfRvaAndSizes = layout.rva_count;
        nt->OptionalHeader.SizeOfImage = static_cast<DWORD>(words_.size() * 4);

        constexpr std::uint32_t section = 0x200;
        BYTE* rsrc = base + section;
        const auto directory = [&](std::uint32_t at, std::uint32_t name, std::uint32_t target) {
            reinterpret_cast<IMAGE_RESOURCE_DIRECTORY*>(rsrc + at)->NumberOfIdEntries = 1;
            auto* entry = reinterpret_cast<IMAGE_RESOURCE_DIRECTORY_ENTRY*>(rsrc + at + 16);
            entry->Name = name;
            entry->OffsetToData = target;
        };
        // The high bit marks a target as another directory; the last level leaves it out, since 72
        // is a data entry. These targets count from the start of the section, while the data
        // entry's address counts from the start of the image.
        directory(0, 16, 0x80000000u | 24);  // RT_VERSION
        directory(24, 1, 0x80000000u | 48);  // VS_VERSION_INFO
        directory(48, 0x409, 72);            // the language's data entry
        auto* data = reinterpret_cast<IMAGE_RESOURCE_DATA_ENTRY*>(rsrc + 72);
        data->OffsetToData = section + 88 + layout.data_offset_change;
        data->Size = layout.data_size.value_or(static_cast<DWORD>(block.size()));
        std::memcpy(rsrc + 88, block.data(), block.size());

        auto& resources = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
        resources.VirtualAddress = section;
        resources.Size = layout.resource_size.value_or(static_cast<DWORD>(88 + block.size()));
    }
    HMODULE module() { return reinterpret_cast<HMODULE>(words_.data()); }

private:
    std::vector<std::uint32_t> words_;  // 4-byte aligned, as a mapped image is
};

image_layout with_rva_count(std::uint32_t count) {
    image_layout layout;
    layout.rva_count = count;
    return layout;
}
image_layout with_resource_size(DWORD size) {
    image_layout layout;
    layout.resource_size = size;
    return layout;
}
image_layout with_data_size(DWORD size) {
    image_layout layout;
    layout.data_size = size;
    return layout;
}
image_layout with_data_moved(std::uint32_t change) {
    image_layout layout;
    layout.data_offset_change = change;
    return layout;
}

Brand brand_of(const bytes& block, const image_layout& layout = {}) {
    fake_image image(block, layout);
    return GetBrandFromModuleResource(image.module());
}

bytes company_block(const std::wstring& company) {
    return version_block(
        {string_table({string_node(L"FileDescription", L"x"), string_node(L"CompanyName", company)})});
}

TEST(ModuleResourceTest, CompanyNameInMemoryImage) {
    EXPECT_EQ(brand_of(company_block(L"ZEL Technologies")), Brand::Zel);
    EXPECT_EQ(brand_of(company_block(L"Orvik Software")), Brand::Orvik);
    EXPECT_EQ(brand_of(company_block(L"Morlen")), Brand::InvalidBrand);
    // The first table names no company; the second one decides.
    const bytes two_tables = version_block({string_table({string_node(L"FileDescription", L"x")}),
                                            string_table({string_node(L"companyname", L"zel")})});
    EXPECT_EQ(brand_of(two_tables), Brand::Zel);
}

struct malformed_case {
    const char* name;
    std::function<void(bytes&)> mutate;
    image_layout layout;
    Brand expected;
    friend void PrintTo(const malformed_case& c, std::ostream* os) { *os << c.name; }
};

class MalformedVersionBlockTest : public testing::TestWithParam<malformed_case> {};

// A block that does not hold together ends the walk inside the resource: no crash, no endless loop, and
// only what was found before the broken node counts.
TEST_P(MalformedVersionBlockTest, WalkEndsInsideTheResource) {
    bytes block = company_block(L"ZEL Technologies");
    // The data entry gets the size of the block after the mutation, so a mutation that cuts the
    // block shortens the resource while the lengths in the nodes stay as they were.
    GetParam().mutate(block);
    EXPECT_EQ(brand_of(block, GetParam().layout), GetParam().expected);
}

// `field` is the offset in the node's header: 0 for the length, 2 for the value length, 4 for the
// type. The node is looked up when the mutation runs, not when the case is listed.
const auto at_node = [](const wchar_t* key, std::size_t field, std::uint16_t value) {
    return [=](bytes& block) { put_u16(block, node_offset(block, key) + field, value); };
};
const auto unchanged = [](bytes&) {};

// Some sizes cut at chosen places. Data size 40 ends right after the root's header, key and
// padding (6 + 32 + 2). Directory size 20 cuts the first entry, at 16 to 24, between its name and
// target; 70 cuts the third directory's target, at 68 to 72. A value length past the node still
// gives Zel, so that field alone does not end the walk.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedVersionBlockTest,
    testing::Values(
        malformed_case{"Intact", unchanged, {}, Brand::Zel},
        malformed_case{"RootLengthZero", at_node(L"VS_VERSION_INFO", 0, 0), {}, Brand::InvalidBrand},
        malformed_case{
            "RootLengthPastTheEnd", at_node(L"VS_VERSION_INFO", 0, 0xFFFF), {}, Brand::InvalidBrand},
        malformed_case{"StringLengthZero", at_node(L"CompanyName", 0, 0), {}, Brand::InvalidBrand},
        malformed_case{"StringLengthBelowHeader", at_node(L"CompanyName", 0, 4), {}, Brand::InvalidBrand},
        malformed_case{"StringPastItsTable", at_node(L"CompanyName", 0, 0x2000), {}, Brand::InvalidBrand},
        malformed_case{"TableLengthZero", at_node(L"040904b0", 0, 0), {}, Brand::InvalidBrand},
        malformed_case{
            "StringFileInfoPastTheRoot", at_node(L"StringFileInfo", 0, 0x7000), {}, Brand::InvalidBrand},
        malformed_case{"ValueLengthPastTheNode", at_node(L"CompanyName", 2, 0xFFFF), {}, Brand::Zel},
        // The key's terminator is overwritten up to the end of the node.
        malformed_case{"KeyWithoutTerminator",
                       [](bytes& block) {
                           const std::size_t at = node_offset(block, L"CompanyName");
                           std::uint16_t length;
                           std::memcpy(&length, block.data() + at, 2);
                           // Fills from the key to the node's end, 30 characters here: the node
                           // has 66 bytes, 32 for header, key and padding and 34 for the text,
                           // less the 6 of the header. The length field stays right, so the node
                           // still fits in its table.
                           for (std::size_t i = at + 6; i < at + length; i += 2)
                               put_u16(block, i, L'A');
                       },
                       {},
                       Brand::InvalidBrand},
        malformed_case{"BlockCutBeforeTheCompany",
                       [](bytes& block) { block.resize(node_offset(block, L"CompanyName") + 10); },
                       {},
                       Brand::InvalidBrand},
        malformed_case{"DataSizeCutBeforeTheRootEnds", unchanged, with_data_size(40), Brand::InvalidBrand},
        malformed_case{"DataSizeZero", unchanged, with_data_size(0), Brand::InvalidBrand},
        malformed_case{"DataSizePastTheImage", unchanged, with_data_size(0x7FFFFFFF), Brand::InvalidBrand},
        malformed_case{"DataPastTheImage", unchanged, with_data_moved(0x100000), Brand::InvalidBrand},
        malformed_case{"DirectoryCutBeforeTheDataEntry", unchanged, with_resource_size(70),
                       Brand::InvalidBrand},
        malformed_case{"DirectoryCutInsideTheRoot", unchanged, with_resource_size(20), Brand::InvalidBrand},
        malformed_case{"DirectoryPastTheImage", unchanged, with_resource_size(0xFFFFFFF0),
                       Brand::InvalidBrand}),
    [](const auto& info) { return std::string(info.param.name); });

// A broken node after the company name: the name found before it stands.
TEST(ModuleResourceTest, BrokenNodeAfterTheCompanyKeepsTheAnswer) {
    // The company name stands first here, so the walk has met it before it reaches the node whose
    // length is zeroed.
    bytes block = version_block(
        {string_table({string_node(L"CompanyName", L"Orvik"), string_node(L"FileDescription", L"x")})});
    put_u16(block, node_offset(block, L"FileDescription"), 0);
    EXPECT_EQ(brand_of(block), Brand::Orvik);
}

TEST(ModuleResourceTest, HeaderErrors) {
    EXPECT_TRUE(wsc_test::raises([] { GetBrandFromModuleResource(nullptr); }, -1, "hModule is invalid"));
    // A count of 2 covers the indexes 0 and 1, and the resource directory has index 2; the next
    // check shows that 3 is enough.
    EXPECT_TRUE(wsc_test::raises([] { brand_of(company_block(L"ZEL"), with_rva_count(2)); }, -1,
                                 "There is no resource section in module"));
    EXPECT_EQ(brand_of(company_block(L"ZEL"), with_rva_count(3)), Brand::Zel);
    EXPECT_TRUE(wsc_test::raises([] { brand_of(company_block(L"ZEL"), with_resource_size(0)); }, -1,
                                 "Resource section is empty"));
}

// ---- Real modules, loaded by the system, with the version resources windres made.

struct module_case {
    const wchar_t* file;
    Brand expected;
};

TEST(ModuleResourceTest, CompanyNameOfLoadedModules) {
    const module_case cases[] = {
        {L"brand_company_orvik_upper.dll", Brand::Orvik},  // ORVIK SOFTWARE
        {L"brand_company_orvik_mixed.dll", Brand::Orvik},  // oRvIk SoFtWaRe
        {L"brand_company_zel.dll", Brand::Zel},
        {L"brand_company_both.dll", Brand::Orvik},  // "ZEL and Orvik": the first brand is tried first
        {L"brand_company_morlen.dll", Brand::InvalidBrand},
        {L"sysutil_test_resources.dll", Brand::InvalidBrand},  // a version resource without CompanyName
    };
    for (const module_case& c : cases) {
        const HMODULE module = LoadLibraryW((wsc_test::bin_folder() + c.file).c_str());
        ASSERT_NE(module, nullptr) << testing::PrintToString(std::wstring(c.file)) << " error "
                                   << GetLastError();
        EXPECT_EQ(GetBrandFromModuleResource(module), c.expected)
            << testing::PrintToString(std::wstring(c.file));
        FreeLibrary(module);
    }
}

TEST(ModuleResourceTest, ModuleWithoutResources) {
    const HMODULE module = LoadLibraryW((wsc_test::bin_folder() + L"brand_company_none.dll").c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    // The exception is caught here so that the module is released afterwards. The headers of this
    // DLL do have a resource entry, of size 0, so the message speaks of an empty section and not
    // of a missing one.
    try {
        GetBrandFromModuleResource(module);
        ADD_FAILURE() << "nothing raised";
    } catch (const exceptions::error& failure) {
        EXPECT_STREQ(failure.what(), "Resource section is empty");
    }
    FreeLibrary(module);
}

// wsc.dll carries the CompanyName of the brand it was built for (WSC_BRAND).
TEST(ModuleResourceTest, LibraryNamesItsBuildBrand) {
    // With this flag the loader looks for the library's own dependencies in the folder of wsc.dll
    // instead of the folder of the test program; it needs a full path.
    const HMODULE module =
        LoadLibraryExW((wsc_test::bin_folder() + L"wsc.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(GetBrandFromModuleResource(module), static_cast<Brand>(WSC_BUILD_BRAND_RESOURCE));
    FreeLibrary(module);
}

}  // namespace
}  // namespace ksn::branding
