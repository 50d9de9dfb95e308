// The version resource of an image from any bytes: the input is an image whose resource section starts at
// its first byte. The directory walk and then the version-block walk read only inside it and end.
#include "branding/byte_range.h"
#include "branding/resource_directory.h"
#include "branding/version_block.h"

#include "fuzz_text.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto image = std::make_unique<std::uint8_t[]>(size);  // exact bounds for AddressSanitizer
    if (size)
        std::memcpy(image.get(), data, size);
    const ksn::branding::byte_range section(image.get(), size);
    const auto version = ksn::branding::FindVersionResource(section, size);
    if (!version)
        return 0;
    if (version->first > size || version->second > size - version->first)
        fuzz::property_failed("a version resource outside the image", L"");
    ksn::branding::GetBrandFromVersionBlock(image.get() + version->first, version->second);
    return 0;
}
