/*
 * Finds a module's brand from the headers of its mapped 32-bit image. Broken headers and an absent
 * or empty resource directory raise an error, while a directory or version resource that does not
 * lead to readable bytes gives Brand::InvalidBrand. The checks run in order, since each step reads
 * a place that the ones before it have established.
 */
#include "branding/module_resource.h"

#include "branding/byte_range.h"
#include "branding/resource_directory.h"
#include "branding/version_block.h"
#include "framework/exceptions.h"

#include <cstdint>
#include <optional>

namespace ksn::branding {

Brand GetBrandFromModuleResource(HMODULE module) {
    if (!module)
        throw exceptions::error("hModule is invalid");
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        throw exceptions::error("hModule is invalid");
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        throw exceptions::error("hModule is invalid");
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE)
        throw exceptions::error("There is no resource section in module");
    const IMAGE_DATA_DIRECTORY& resources = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    if (resources.Size == 0)
        throw exceptions::error("Resource section is empty");

    const byte_range image(base, nt->OptionalHeader.SizeOfImage);
    if (!image.holds(resources.VirtualAddress, resources.Size))
        return Brand::InvalidBrand;
    const byte_range section(base + resources.VirtualAddress, resources.Size);
    const auto version = FindVersionResource(section, image.size());
    if (!version)
        return Brand::InvalidBrand;
    // The address found is relative to the image, not to the section, so it is added to `base`;
    // FindVersionResource has checked both numbers against the image size.
    return GetBrandFromVersionBlock(base + version->first, version->second);
}

}  // namespace ksn::branding
