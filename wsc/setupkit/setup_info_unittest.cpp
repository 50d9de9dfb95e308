/*
 * Tests the reading of setup.ini and the GUID text. The state file tests pass text through one
 * helper that parses it in memory and fills a setup_info, so the version conversion and the
 * edition tables are checked through the complete read instead of by direct calls. Some tests hand
 * the helper a prefilled setup_info to show what a read keeps and what it replaces. The GUID test
 * uses fixed numbers where the exact text matters, and checks random results by their form and by
 * two of them differing.
 */
#include "setupkit/setup_info.h"

#include "setupkit/new_guid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace ksn::setupkit {
namespace {

// Packs the expected version separately from normalized_version, so a wrong table row shows up as
// a mismatch: code(10, 0, 2208) is 0x0A0008A0.
constexpr std::uint32_t code(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    return (major << 24) + (minor << 16) + build;
}

// `info` is taken by value, so a caller's prefilled object stays as it was and can serve several
// reads. Exceptions from the read pass through to the test.
setup_info read(const std::string& text, setup_info info = {}) {
    IniFile file;
    file.Parse(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    read_setup_info(file, info);
    return info;
}

TEST(SetupInfoTest, CommonValuesAndTheirDefaults) {
    setup_info before;
    before.guid = L"kept-guid";
    before.guid_created = 55;
    // The empty file keeps the guid, which is its own default, but resets the creation time from
    // 55 to 0.
    const setup_info empty = read("", before);
    EXPECT_EQ(empty.guid, L"kept-guid");
    EXPECT_EQ(empty.guid_created, 0);
    EXPECT_EQ(empty.edition, 1);
    EXPECT_EQ(empty.new_edition, -1);
    EXPECT_EQ(empty.new_directory_name, L"New");
    EXPECT_FALSE(empty.debug);

    // The texts all differ, so two keys read into each other's fields would be noticed. Debug=2
    // shows that the flag is set by a nonzero number, not just by 1.
    const setup_info full = read(
        "[Common]\nGUID=abc\nGuidCreated=1734500000\nProductId=p\nEdition=14\n"
        "NewEdition=17\nSubEdition=s\nNewSubEdition=ns\nBuildId=b\nCookie=c\n"
        "NewDirectoryName=Next\nPsh=ps\nGclid=g\nGaCid=ga\nDebug=2\n");
    EXPECT_EQ(full.guid, L"abc");
    EXPECT_EQ(full.guid_created, 1734500000);
    EXPECT_EQ(full.product_id, L"p");
    EXPECT_EQ(full.edition, 14);
    EXPECT_EQ(full.new_edition, 17);
    EXPECT_EQ(full.subedition, L"s");
    EXPECT_EQ(full.new_subedition, L"ns");
    EXPECT_EQ(full.build_id, L"b");
    EXPECT_EQ(full.cookie, L"c");
    EXPECT_EQ(full.new_directory_name, L"Next");
    EXPECT_EQ(full.psh, L"ps");
    EXPECT_EQ(full.gclid, L"g");
    EXPECT_EQ(full.ga_cid, L"ga");
    EXPECT_TRUE(full.debug);
}

TEST(SetupInfoTest, DelayedInstallationOnlyWhenItsSectionExists) {
    setup_info before;
    before.delayed_components = {L"old"};
    before.delayed_needed = true;
    // No [DelayedInstallation] section: both prefilled values must survive.
    const setup_info without = read("[Common]\nEdition=1\n", before);
    EXPECT_TRUE(without.delayed_needed);
    EXPECT_THAT(without.delayed_components, testing::ElementsAre(L"old"));

    // With the section present the set is replaced, so "old" disappears. The empty piece between
    // the commas is kept and sorts first.
    const setup_info with = read("[DelayedInstallation]\nIsNeeded=0\nDelayedComponents=b,,a\n", before);
    EXPECT_FALSE(with.delayed_needed);
    EXPECT_THAT(with.delayed_components, testing::ElementsAre(L"", L"a", L"b"));
}

TEST(SetupInfoTest, PartsWithThreeFieldsOnly) {
    // "four" and "two" have the wrong number of fields and are dropped; "badtime" has three, so it
    // stays with its time set to 0.
    const setup_info info = read(
        "[product.parts.current]\nvps=Definitions,261218,1734500000\n"
        "four=A,1,2,3\ntwo=A,1\nbadtime=B,5,soon\nneg=C,-1,0\n"
        "[product.parts.latest]\nvps=Definitions,261219,1734600000\n");
    ASSERT_EQ(info.current_parts.size(), 3u);
    EXPECT_EQ(info.current_parts.at(L"vps").name, L"Definitions");
    // The edition tables do not apply to the key "vps", so the number comes back as written.
    EXPECT_EQ(info.current_parts.at(L"vps").version, 261218u);
    EXPECT_EQ(info.current_parts.at(L"vps").time, 1734500000);
    EXPECT_EQ(info.current_parts.at(L"badtime").time, 0);
    EXPECT_EQ(info.current_parts.at(L"neg").version, 0xFFFFFFFFu);  // as stoul does with 32-bit unsigned long
    EXPECT_EQ(info.current_parts.count(L"four"), 0u);
    EXPECT_EQ(info.current_parts.count(L"two"), 0u);
    EXPECT_EQ(info.latest_parts.at(L"vps").version, 261219u);
}

TEST(SetupInfoTest, MalformedPartVersionsRaiseTheStandardErrors) {
    struct bad_case {
        const char* value;
        bool out_of_range;
    };
    // Each value still splits into three fields; otherwise the line would be skipped and nothing
    // thrown. The last version is 2^32, one more than 32 bits can hold.
    for (const bad_case& c : {bad_case{"Program,,1", false}, bad_case{"Program,abc,1", false},
                              bad_case{"Program, ,1", false}, bad_case{"Program,4294967296,1", true}}) {
        const std::string text = std::string("[product.parts.latest]\nprogram=") + c.value + "\n";
        if (c.out_of_range) {
            // The inner handler checks the message and rethrows, because EXPECT_THROW has to see
            // the exception itself. One of another type passes the handler by and fails the
            // expectation.
            EXPECT_THROW(
                try { read(text); } catch (const std::out_of_range& e) {
                    EXPECT_STREQ(e.what(), "stoul argument out of range");
                    throw;
                },
                std::out_of_range)
                << c.value;
        } else {
            EXPECT_THROW(
                try { read(text); } catch (const std::invalid_argument& e) {
                    EXPECT_STREQ(e.what(), "invalid stoul argument");
                    throw;
                },
                std::invalid_argument)
                << c.value;
        }
    }
}

TEST(SetupInfoTest, ProgramAndSetupVersionsAreNormalisedByEdition) {
    struct version_case {
        std::int32_t edition;
        std::uint32_t build;
        std::uint32_t expected;
    };
    // The builds sit on both sides of the table limits, such as 720 and 721 for editions of the
    // first table, or 2504, 2505 and 2506 for those of the second. Editions 4, 0 and -1 fall to
    // the default table, which gives 8.0 for any build.
    const version_case cases[] = {
        {1, 0, code(5, 0, 0)},         {1, 720, code(5, 0, 720)},     {2, 721, code(5, 1, 721)},
        {3, 909, code(5, 1, 909)},     {12, 910, code(6, 0, 910)},    {15, 1382, code(6, 0, 1382)},
        {16, 1383, code(7, 0, 1383)},  {1, 1474, code(7, 0, 1474)},   {1, 1475, code(8, 0, 1475)},
        {1, 1995, code(8, 0, 1995)},   {1, 1996, code(9, 0, 1996)},   {1, 2021, code(9, 0, 2021)},
        {1, 2022, code(10, 0, 2022)},  {1, 2208, code(10, 0, 2208)},  {1, 2209, code(10, 2, 2209)},
        {1, 2214, code(10, 2, 2214)},  {1, 2215, code(10, 3, 2215)},  {1, 65535, code(10, 3, 65535)},
        {14, 0, code(10, 0, 0)},       {14, 2504, code(10, 0, 2504)}, {14, 2505, code(10, 2, 2505)},
        {17, 2506, code(10, 3, 2506)}, {18, 9000, code(10, 3, 9000)}, {4, 2505, code(8, 0, 2505)},
        {0, 10, code(8, 0, 10)},       {-1, 10, code(8, 0, 10)},
    };
    for (const version_case& c : cases) {
        // The program part goes into the current table and the setup part into the latest one, so
        // one read covers both keys and both maps.
        const std::string text = "[Common]\nEdition=" + std::to_string(c.edition) +
                                 "\n[product.parts.current]\nprogram=P," + std::to_string(c.build) +
                                 ",0\n[product.parts.latest]\nsetup=S," + std::to_string(c.build) + ",0\n";
        const setup_info info = read(text);
        EXPECT_EQ(info.current_parts.at(L"program").version, c.expected) << c.edition << " " << c.build;
        EXPECT_EQ(info.latest_parts.at(L"setup").version, c.expected) << c.edition << " " << c.build;
    }
    // Only the exact keys "program" and "setup", and only build numbers of at most 65535.
    const setup_info info =
        read("[product.parts.current]\nProgram=P,2208,0\nvps=V,2208,0\nsetup=S,65536,0\n");
    EXPECT_EQ(info.current_parts.at(L"Program").version, 2208u);
    EXPECT_EQ(info.current_parts.at(L"vps").version, 2208u);
    // 65536 is the first number past the limit, so it stays bare although the key is "setup".
    EXPECT_EQ(info.current_parts.at(L"setup").version, 65536u);
}

TEST(SetupInfoTest, ProductsAsReadWhenTheFileHasThem) {
    // The file also lists a program part and a group, which would be used for derivation if it had
    // no products. The part's time is 1 and the component's 100, so the check on current_time
    // tells the two sources apart.
    const setup_info info = read(
        "[product.parts.current]\nprogram=P,2208,1\n[product.groups]\nav=1\n"
        "[products.program.prg.current]\nversion=2208\ntime=100\n"
        "[products.program.prg.latest]\nversion=2210\ntime=200\n"
        "[products.program.prg.groups]\nav=1\nfw=x\n"
        "[products.vps.scanner.current]\nversion=12\n");
    ASSERT_EQ(info.products.size(), 2u);
    const product_component& prg = info.products.at(L"program").at(L"prg");
    // The plain 2208 shows that versions in the file's own product tree are not turned into codes.
    EXPECT_EQ(prg.current_version, 2208);
    EXPECT_EQ(prg.current_time, 100);
    EXPECT_EQ(prg.latest_version, 2210);
    EXPECT_EQ(prg.latest_time, 200);
    // "x" is no number, so the group keeps its entry with the default 0.
    EXPECT_THAT(prg.groups, testing::ElementsAre(testing::Pair(L"av", 1), testing::Pair(L"fw", 0)));
    const product_component& scanner = info.products.at(L"vps").at(L"scanner");
    EXPECT_EQ(scanner.current_version, 12);
    // The scanner has no "latest" section, and its values read as 0.
    EXPECT_EQ(scanner.latest_version, 0);
}

TEST(SetupInfoTest, ProductsDerivedFromThePartsOtherwise) {
    // Five part keys spread over two products: program and setup under "program"; vps, iex and
    // jrog2 under "vps".
    const setup_info info = read(
        "[product.parts.current]\nprogram=P,2208,10\nvps=V,261218,11\niex=I,3,12\n"
        "jrog2=J,4,13\nsetup=S,2208,14\n"
        "[product.parts.latest]\nprogram=P,2210,20\nvps=V,261219,21\n"
        "[product.groups]\nav=1\nfw=0\n");
    ASSERT_EQ(info.products.size(), 2u);
    const auto& program = info.products.at(L"program");
    const auto& vps = info.products.at(L"vps");
    EXPECT_THAT(program, testing::SizeIs(2));
    EXPECT_THAT(vps, testing::SizeIs(3));
    // The derived version is already a code, which proves that normalisation ran first. Without an
    // Edition line edition 1 applies, which puts build 2208 in 10.0 and build 2210 in 10.2.
    EXPECT_EQ(program.at(L"prg").current_version, static_cast<std::int32_t>(code(10, 0, 2208)));
    EXPECT_EQ(program.at(L"prg").current_time, 10);
    EXPECT_EQ(program.at(L"prg").latest_version, static_cast<std::int32_t>(code(10, 2, 2210)));
    EXPECT_EQ(program.at(L"prg").latest_time, 20);
    EXPECT_THAT(program.at(L"prg").groups,
                testing::ElementsAre(testing::Pair(L"av", 1), testing::Pair(L"fw", 0)));
    EXPECT_EQ(program.at(L"setup").current_version, static_cast<std::int32_t>(code(10, 0, 2208)));
    EXPECT_EQ(vps.at(L"scanner").current_version, 261218);
    EXPECT_EQ(vps.at(L"scanner").latest_version, 261219);
    EXPECT_EQ(vps.at(L"iex").current_time, 12);
    EXPECT_EQ(vps.at(L"jrog2").current_version, 4);
}

TEST(NewGuidTest, VersionAndVariantBitsAndFormat) {
    // All zeros show the forced bits alone, the 4 and the 8. All ones show the cleared ones: the
    // third group's first digit drops from f to 4, the fourth's from f to b.
    EXPECT_EQ(guid_text(0, 0), L"00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(guid_text(~0ull, ~0ull), L"ffffffff-ffff-4fff-bfff-ffffffffffff");
    // The first number is printed field by field from its low end: 89abcdef, 4567, then 0123 as
    // 4123. The second goes out byte by byte from the lowest, 10 32 54 and so on, with 10 changed
    // to 90 by the variant bits.
    EXPECT_EQ(guid_text(0x0123456789abcdefull, 0xfedcba9876543210ull),
              L"89abcdef-4567-4123-9032-547698badcfe");
    const std::wregex form(L"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // The values are random, so only their shape can be checked; with 122 free bits, two equal
    // results are practically impossible.
    const std::wstring first = new_guid(), second = new_guid();
    EXPECT_TRUE(std::regex_match(first, form));
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace ksn::setupkit
