#include "branding/module_resource.h"

#include "branding/text_match.h"
#include "framework/exceptions.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace ksn::branding {

namespace {

// A byte range of the loaded image; every read checks that it stays inside.
class image_bytes {
public:
    image_bytes(const BYTE* base, std::size_t size) : base_(base), size_(size) {}

    bool holds(std::size_t offset, std::size_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    template <class T>
    std::optional<T> read(std::size_t offset) const {
        if (!holds(offset, sizeof(T)))
            return std::nullopt;
        T value;
        std::memcpy(&value, base_ + offset, sizeof(T));
        return value;
    }
    const BYTE* at(std::size_t offset) const { return base_ + offset; }
    std::size_t size() const { return size_; }

private:
    const BYTE* base_;
    std::size_t size_;
};

constexpr std::size_t align4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// One node of a version block: 16-bit total length, 16-bit value length, 16-bit type, the key with its
// terminator, padding, the value, padding, the children.
struct version_node {
    std::wstring_view key;
    std::size_t value_offset;
    std::size_t value_bytes;  // what the node holds of the declared value
    std::size_t children_offset;
    std::size_t end;
};

// The node at `offset`, or nothing when it does not fit before `limit`.
std::optional<version_node> read_node(const image_bytes& block, std::size_t offset, std::size_t limit) {
    const auto length = block.read<std::uint16_t>(offset);
    const auto value_length = block.read<std::uint16_t>(offset + 2);
    const auto type = block.read<std::uint16_t>(offset + 4);
    if (!length || !value_length || !type)
        return std::nullopt;
    constexpr std::size_t header = 6;
    if (*length < header || offset > limit || *length > limit - offset)
        return std::nullopt;
    const std::size_t end = offset + *length;

    std::size_t key_end = offset + header;
    std::size_t key_length = 0;
    for (;; ++key_length, key_end += 2) {
        if (key_end + 2 > end)
            return std::nullopt;  // no terminator inside the node
        const auto unit = block.read<std::uint16_t>(key_end);
        if (*unit == 0)
            break;
    }
    version_node node;
    node.key = std::wstring_view(reinterpret_cast<const wchar_t*>(block.at(offset + header)), key_length);
    node.end = end;
    node.value_offset = std::min(align4(key_end + 2), end);
    // A text value (type 1) counts 16-bit units, a binary one bytes.
    const std::size_t declared = *type == 1 ? std::size_t{*value_length} * 2 : *value_length;
    node.value_bytes = std::min(declared, end - node.value_offset);
    node.children_offset = std::min(align4(node.value_offset + node.value_bytes), end);
    return node;
}

// Calls `visit(child)` for each child of `parent` in order until it answers true (found) or a child does
// not fit. Answers whether a visit found it.
template <class Visit>
bool for_each_child(const image_bytes& block, const version_node& parent, Visit&& visit) {
    std::size_t offset = parent.children_offset;
    while (offset < parent.end) {
        const auto child = read_node(block, offset, parent.end);
        if (!child)
            return false;
        if (visit(*child))
            return true;
        offset = align4(child->end);  // a node is at least 6 bytes long: the walk always advances
    }
    return false;
}

std::wstring_view text_value(const image_bytes& block, const version_node& node) {
    const auto* text = reinterpret_cast<const wchar_t*>(block.at(node.value_offset));
    std::size_t length = 0;
    while (length < node.value_bytes / 2 && text[length] != L'\0')
        ++length;
    return {text, length};
}

Brand brand_of_company(std::wstring_view company) {
    if (ContainsNoCase(company, L"Orvik"))
        return Brand::Orvik;
    if (ContainsNoCase(company, L"ZEL"))
        return Brand::Zel;
    return Brand::InvalidBrand;
}

Brand brand_of_version_block(const image_bytes& block) {
    const auto root = read_node(block, 0, block.size());
    if (!root)
        return Brand::InvalidBrand;
    Brand found = Brand::InvalidBrand;
    for_each_child(block, *root, [&](const version_node& info) {
        if (!EqualsNoCase(info.key, L"StringFileInfo"))
            return false;
        return for_each_child(block, info, [&](const version_node& table) {
            return for_each_child(block, table, [&](const version_node& string) {
                if (!EqualsNoCase(string.key, L"CompanyName"))
                    return false;
                found = brand_of_company(text_value(block, string));
                return found != Brand::InvalidBrand;
            });
        });
    });
    return found;
}

// The entry of a resource directory (at `offset` in the resource section) chosen by `take`; its target's
// offset, with the high bit telling whether it is a directory.
template <class Take>
std::optional<std::uint32_t> find_entry(const image_bytes& section, std::size_t offset, Take&& take) {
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
std::optional<std::pair<std::uint32_t, std::uint32_t>> version_resource(const image_bytes& image,
                                                                        const image_bytes& section) {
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
    const auto* base = reinterpret_cast<const BYTE*>(module);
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

    const image_bytes image(base, nt->OptionalHeader.SizeOfImage);
    if (!image.holds(resources.VirtualAddress, resources.Size))
        return Brand::InvalidBrand;
    const image_bytes section(base + resources.VirtualAddress, resources.Size);
    const auto version = version_resource(image, section);
    if (!version)
        return Brand::InvalidBrand;
    return brand_of_version_block(image_bytes(base + version->first, version->second));
}

}  // namespace ksn::branding
