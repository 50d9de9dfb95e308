#include "vocabulary/product_state.h"

#include "framework/exceptions.h"
#include "support/library_error.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>

namespace ksn::wsc {
namespace {

// A template because the two parsers return different enum types, so their function pointer types
// differ too.
template <class Conversion>
void expect_rejected(Conversion convert, const std::wstring& text, const char* message) {
    EXPECT_TRUE(wsc_test::raises<exceptions::fatal>([&] { convert(text); }, 160, message))
        << testing::PrintToString(text);
}

TEST(ProductStateTest, AcceptsExactlyItsWords) {
    EXPECT_EQ(to_prod_state(L"on"), prod_state::on);
    EXPECT_EQ(to_prod_state(L"off"), prod_state::off);
    EXPECT_EQ(to_prod_state(L"snoozed"), prod_state::snoozed);
    EXPECT_EQ(to_signature_status(L"up_to_date"), signature_status::up_to_date);
    EXPECT_EQ(to_signature_status(L"out_of_date"), signature_status::out_of_date);
    // Security Center receives these numbers unchanged, so renumbering an enumerator has to fail
    // here.
    EXPECT_EQ(static_cast<std::uint32_t>(prod_state::snoozed), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(signature_status::up_to_date), 1u);
}

TEST(ProductStateTest, RejectsEverythingElseWith160) {
    expect_rejected(to_prod_state, L"On", "to_prod_state On");
    // The message holds two blanks: one from the format, one from the input, which is not trimmed.
    expect_rejected(to_prod_state, L" on", "to_prod_state  on");
    expect_rejected(to_prod_state, L"", "to_prod_state ");
    expect_rejected(to_prod_state, L"expired", "to_prod_state expired");
    expect_rejected(to_signature_status, L"uptodate", "to_signature_status uptodate");
    expect_rejected(to_signature_status, L"", "to_signature_status ");
}

TEST(ProductStateTest, ToUintReadsTheLeadingNumber) {
    const std::pair<const wchar_t*, std::uint32_t> cases[] = {
        {L"3", 3}, {L"12abc", 12}, {L" 7", 7}, {L"\t 42 9", 42}, {L"abc", 0}, {L"", 0}, {L"0", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(to_uint(text), expected) << testing::PrintToString(text);
}

// The number is read as a wide input string stream reads it in the classic locale, also where callers
// never go (signs, numbers past 32 bits, the blanks the classic locale knows).
TEST(ProductStateTest, ToUintReadsAsAWideStreamInTheClassicLocale) {
    const wchar_t* const texts[] = {
        L"+5",          L"-5",        L"-0",         L"+",          L"-",           L"- 5",
        L"+-5",         L"007",       L"4294967295", L"4294967296", L"99999999999", L"-4294967295",
        L"-4294967296", L"\v\f\r\n8", L"\u00a09",    L"\u30009",    L"\u20289",     L"\uff11",
        L"1 2",         L"0x10",      L"1,000",      L"12\u0663",   L" \t",
    };
    for (const wchar_t* text : texts) {
        std::wistringstream stream(text);
        stream.imbue(std::locale::classic());
        std::uint32_t read = 0;
        stream >> read;
        EXPECT_EQ(to_uint(text), read) << testing::PrintToString(std::wstring(text));
    }
}

}  // namespace
}  // namespace ksn::wsc
