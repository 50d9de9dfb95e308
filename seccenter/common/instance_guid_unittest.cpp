#include "instance_guid.h"

#include <gtest/gtest.h>

namespace seccenter {
namespace {

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// The values follow from the documented derivation alone (an RFC 4122 version 5 UUID of "KIND:IMAGE"
// in the stand-in's namespace), worked out apart from this code.
TEST(InstanceGuidTest, IsTheNameBasedUuidOfTheKindAndTheImage) {
    const wchar_t* const relay = L"C:\\Program Files\\Orvik Software\\Orvik\\wsc_relay.exe";
    const struct {
        product_kind kind;
        const wchar_t* image;
        const wchar_t* guid;
    } cases[] = {
        {product_kind::av, relay, L"{8028A965-777F-5E7D-99A5-D11C19167C41}"},
        {product_kind::as, relay, L"{E1BE851C-2256-516F-B5F9-80AACF7874F8}"},
        {product_kind::fw, relay, L"{AFB23EAA-98BC-56E2-A16E-69DEC63BC907}"},
        // Windows compares paths without regard to the letters' case: so does the identity.
        {product_kind::av, L"c:\\PROGRAM FILES\\orvik software\\Orvik\\WSC_RELAY.EXE",
         L"{8028A965-777F-5E7D-99A5-D11C19167C41}"},
        // Only A to Z are folded; the text is hashed as UTF-8.
        {product_kind::av, L"C:\\Programme\\\u00c4rvik.exe", L"{A7D4345D-50BF-5E85-A7C6-2A3C82E6D8E7}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(derived_instance_guid(c.kind, c.image), c.guid) << narrow(c.image);
    EXPECT_NE(derived_instance_guid(product_kind::av, L"C:\\Programme\\\u00e4rvik.exe"),
              L"{A7D4345D-50BF-5E85-A7C6-2A3C82E6D8E7}")
        << "a letter beyond A to Z was folded";
}

}  // namespace
}  // namespace seccenter
