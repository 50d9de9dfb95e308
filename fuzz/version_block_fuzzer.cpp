// The version-block walker on any bytes: it reads nothing outside the buffer, ends, and answers one of
// the brands a company name can name.
#include "branding/version_block.h"

#include "fuzz_text.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy, so that AddressSanitizer sees a read one byte past the block.
    const auto block = std::make_unique<std::uint8_t[]>(size);
    if (size)
        std::memcpy(block.get(), data, size);
    const auto brand = ksn::branding::GetBrandFromVersionBlock(block.get(), size);
    using ksn::branding::Brand;
    if (brand != Brand::InvalidBrand && brand != Brand::Orvik && brand != Brand::Zel)
        fuzz::property_failed("a brand a company name cannot name", L"");
    return 0;
}
