/*
 * Checks the word parsers for exact matches and for the error raised on other input, then the
 * number reader on leading, missing and out-of-range digits. Rejections share one helper, which
 * hands the expected code and message to the raises check.
 */
#include "vocabulary/product_state.h"

#include "framework/exceptions.h"
#include "support/library_error.h"

#include <gtest/gtest.h>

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
    // In "\t 42 9" the tab and blank are skipped, and reading stops at the blank after 42.
    const std::pair<const wchar_t*, std::uint32_t> cases[] = {
        {L"3", 3}, {L"12abc", 12}, {L" 7", 7}, {L"\t 42 9", 42}, {L"abc", 0}, {L"", 0}, {L"0", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(to_uint(text), expected) << testing::PrintToString(text);
    // Out of range or signed: any value, but no exception.
    EXPECT_NO_THROW(to_uint(L"99999999999"));
    EXPECT_NO_THROW(to_uint(L"-5"));
}

}  // namespace
}  // namespace ksn::wsc
