/*
 * Checks the raise helpers by causing failures and inspecting the caught error: the code must be
 * the one given or left as last error, the message must be formatted from narrow and wide formats
 * alike, and the raise site must lie in the calling function.
 */
#include "framework/raise.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ksn::exceptions {
namespace {

TEST(RaiseTest, LastErrorIsTheCode) {
    SetLastError(ERROR_ACCESS_DENIED);
    try {
        check_last_error(FALSE, L"Unable to open '%s' (%d)!", L"x", 3);
        FAIL() << "no exception";
    } catch (const error& e) {
        EXPECT_EQ(e.code(), ERROR_ACCESS_DENIED);
        EXPECT_STREQ(e.what(), "Unable to open 'x' (3)!");
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    try {
        raise_last_error("plain");
    } catch (const error& e) {
        EXPECT_EQ(e.code(), ERROR_FILE_NOT_FOUND);
        EXPECT_STREQ(e.what(), "plain");
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(0x44);
    EXPECT_EQ(check_last_error(handle, "not raised"), handle);
}

TEST(RaiseTest, HresultsAndStatuses) {
    try {
        check_hresult(E_NOINTERFACE, "QueryInterface %s", "IUnknown");
        FAIL() << "no exception";
    } catch (const error& e) {
        EXPECT_EQ(e.code(), static_cast<std::int32_t>(E_NOINTERFACE));
        EXPECT_STREQ(e.what(), "QueryInterface IUnknown");
    }
    // S_FALSE is 1, a success code, so it comes back unchanged instead of raising.
    EXPECT_EQ(check_hresult(S_FALSE, "not raised"), S_FALSE);
    EXPECT_NO_THROW(check_status(0, "not raised"));
    try {
        check_status(-1073741816, "status");
        FAIL() << "no exception";
    } catch (const error& e) {
        EXPECT_EQ(e.code(), -1073741816);
    }
}

// Kept out of line so that it has an address range of its own; inlined into the test, the raise
// site would lie in the test's code.
[[gnu::noinline]] void raise_here() {
    SetLastError(ERROR_INVALID_DATA);
    raise_last_error("x");
}

TEST(RaiseTest, RaiseSiteIsTheCaller) {
    try {
        raise_here();
    } catch (const error& e) {
        const auto site = reinterpret_cast<std::uintptr_t>(e.raise_site());
        const auto caller = reinterpret_cast<std::uintptr_t>(&raise_here);
        EXPECT_GT(site, caller);
        EXPECT_LT(site - caller, 256u) << std::hex << site << " vs " << caller;
    }
}

}  // namespace
}  // namespace ksn::exceptions
