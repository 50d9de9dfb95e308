/*
 * Checks that the relay's library path is its folder with wsc.dll appended, and stays empty when
 * the folder is unknown.
 */
#include "library_path.h"

#include <gtest/gtest.h>

namespace suite {
namespace {

TEST(RelayLibraryPathTest, OnlyBesideTheRelayNeverByName) {
    EXPECT_EQ(relay_library_path(L"C:\\Program Files\\Orvik Software\\Orvik\\"),
              L"C:\\Program Files\\Orvik Software\\Orvik\\wsc.dll");
    EXPECT_EQ(relay_library_path(L""), L"") << "an unknown folder must not become the bare name";
}

}  // namespace
}  // namespace suite
