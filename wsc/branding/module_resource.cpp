#include "branding/module_resource.h"

#include "branding/byte_range.h"
#include "branding/version_block.h"
#include "framework/exceptions.h"

#include <cstdint>
#include <optional>

namespace ksn::branding {

namespace {

// The entry of a resource directory (at `offset` in the resource section) chosen by `take`; its target's
// offset, with the high bit telling whether it is a directory.
template <class Take>
std::optional<std::uint32_t> find_entry(const byte_range& section, std::size_t offset, Take&& take) {
    const auto directory = section.read<IMAGE_RESOURCE_DIRECTORY>(offset);
    if (!directory)
        return std::nullopt;
    const std::size_t count = std::size_t{directory->NumberOfNamedEntries} + directory->NumberOfIdEntries;
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry = section.read<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
            offset + sizeof(IMAGE_RESOURCE_DIRECTORY) + i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
        if (!entry)
            return std::nullopt;
        if (take(*entry))
            return entry->OffsetToData;
    }
    return std::nullopt;
}

constexpr std::uint32_t directory_bit = 0x80000000u;

// The first-language data of the version resource: offset and size within the image, or nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> version_resource(const byte_range& image,
                                                                        const byte_range& section) {
    const auto by_type = find_entry(section, 0, [](const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) {
        return !(entry.Name & directory_bit) && (entry.Name & 0xFFFF) == 16;  // RT_VERSION
    });
    if (!by_type || !(*by_type & directory_bit))
        return std::nullopt;
    const auto first = [](const IMAGE_RESOURCE_DIRECTORY_ENTRY&) { return true; };
    const auto by_name = find_entry(section, *by_type & ~directory_bit, first);
    if (!by_name || !(*by_name & directory_bit))
        return std::nullopt;
    const auto by_language = find_entry(section, *by_name & ~directory_bit, first);
    if (!by_language || (*by_language & directory_bit))
        return std::nullopt;
    const auto data = section.read<IMAGE_RESOURCE_DATA_ENTRY>(*by_language);
    if (!data || !image.holds(data->OffsetToData, data->Size))
        return std::nullopt;
    return std::pair{data->OffsetToData, data->Size};
}

}  // namespace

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
    const auto version = version_resource(image, section);
    if (!version)
        return Brand::InvalidBrand;
    return GetBrandFromVersionBlock(base + version->first, version->second);
}

}  // namespace ksn::branding
