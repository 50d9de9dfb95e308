#pragma once
// Random (version 4) GUIDs as the setup program writes them: lower-case hexadecimal without braces.

#include <cstdint>
#include <string>

namespace ksn::setupkit {

// The GUID whose 16 bytes are `first` (bytes 0 to 7) and `second` (bytes 8 to 15), little-endian, with
// the version and variant bits set.
std::wstring guid_text(std::uint64_t first, std::uint64_t second);

// guid_text of two unpredictable numbers.
std::wstring new_guid();

}  // namespace ksn::setupkit
