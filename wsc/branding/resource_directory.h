#pragma once
// The version resource's place, found through the resource directory of an image (the three levels type,
// name, language) in the bytes of its resource section. Free of platform calls: the bytes come from an
// image on disk or in memory, so the walk is tested on any bytes natively.

#include "branding/byte_range.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace ksn::branding {

// The first-language data of the RT_VERSION resource: its address (relative to the image) and size,
// when both lie inside the `image_size` bytes of the image; nothing when the directory does not lead
// there. Reads only inside `section`.
std::optional<std::pair<std::uint32_t, std::uint32_t>> FindVersionResource(const byte_range& section,
                                                                           std::size_t image_size);

}  // namespace ksn::branding
