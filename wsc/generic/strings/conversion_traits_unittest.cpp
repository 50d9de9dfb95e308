#include "ksn/generic/strings/conversion_traits.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <climits>

namespace ksn::generic::strings {
namespace {

TEST(ConversionTest, RoundTripsNonAscii) {
    const std::string utf8 = "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80";
    const std::wstring wide = to_wide(utf8);
    EXPECT_EQ(wide, L"caf\u00e9 \u4e2d \U0001F600");
    EXPECT_EQ(to_narrow(wide), utf8);
}

TEST(ConversionTest, EmptyAndEmbeddedZeros) {
    EXPECT_EQ(to_wide(nullptr, 0), L"");
    EXPECT_EQ(to_narrow(nullptr, 0), "");
    EXPECT_EQ(to_wide(std::string_view("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(ConversionTest, InvalidArgumentsAreFatal) {
    try {
        to_wide(nullptr, 3);
        FAIL();
    } catch (const exceptions::fatal& failure) {
        EXPECT_STREQ(failure.what(), "to_wide<char> invalid arguments");
    }
    try {
        to_narrow(L"x", static_cast<std::size_t>(INT_MAX));
        FAIL();
    } catch (const exceptions::fatal& failure) {
        EXPECT_STREQ(failure.what(), "to_narrow<wchar_t> invalid arguments");
    }
}

TEST(ConversionTest, BrokenInputRaisesTheSystemError) {
    try {
        to_wide(std::string_view("\xC3(", 2));
        FAIL();
    } catch (const exceptions::error& failure) {
        EXPECT_EQ(failure.code(), ERROR_NO_UNICODE_TRANSLATION);
        EXPECT_STREQ(failure.what(), "to_wide<char>::MultiByteToWideChar");
    }
    try {
        to_narrow(std::wstring_view(L"\xD800x", 2));
        FAIL();
    } catch (const exceptions::error& failure) {
        EXPECT_EQ(failure.code(), ERROR_NO_UNICODE_TRANSLATION);
        EXPECT_STREQ(failure.what(), "to_narrow<wchar_t>::WideCharToMultiByte");
    }
}

}  // namespace
}  // namespace ksn::generic::strings
