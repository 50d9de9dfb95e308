#pragma once
// The brand named by a version block (the layout of a version resource's data), read from a byte buffer.
// Free of platform calls: the bytes may come from any image, so the walk is tested on any bytes natively.

#include "branding/brand_info.h"

#include <cstddef>
#include <cstdint>

namespace ksn::branding {

// Brand 1 when a CompanyName string of the block's StringFileInfo tables contains "Orvik", else 2 when it
// contains "ZEL" (both ignoring case), else 0; the third brand is never found this way. A node that does
// not fit in its parent (a zero or too large length, a key without its terminator) ends the walk with what
// was found before it. Reads nothing outside [block, block + size).
Brand GetBrandFromVersionBlock(const std::uint8_t* block, std::size_t size);

}  // namespace ksn::branding
