#include "branding/version_block.h"

#include "branding/byte_range.h"
#include "branding/text_match.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace ksn::branding {

namespace {

constexpr std::size_t align4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// One node of a version block: 16-bit total length, 16-bit value length, 16-bit type, the key with its
// terminator, padding, the value, padding, the children.
struct version_node {
    std::wstring key;
    std::size_t value_offset;
    std::size_t value_bytes;  // what the node holds of the declared value
    std::size_t children_offset;
    std::size_t end;
};

// The node at `offset`, or nothing when it does not fit before `limit`.
std::optional<version_node> read_node(const byte_range& block, std::size_t offset, std::size_t limit) {
    const auto length = block.read<std::uint16_t>(offset);
    const auto value_length = block.read<std::uint16_t>(offset + 2);
    const auto type = block.read<std::uint16_t>(offset + 4);
    if (!length || !value_length || !type)
        return std::nullopt;
    constexpr std::size_t header = 6;
    if (*length < header || offset > limit || *length > limit - offset)
        return std::nullopt;
    const std::size_t end = offset + *length;

    version_node node;
    std::size_t key_end = offset + header;
    for (;; key_end += 2) {
        if (key_end + 2 > end)
            return std::nullopt;  // no terminator inside the node
        const auto unit = block.read<std::uint16_t>(key_end);
        if (*unit == 0)
            break;
        node.key.push_back(static_cast<wchar_t>(*unit));
    }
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
bool for_each_child(const byte_range& block, const version_node& parent, Visit&& visit) {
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

// The node's text value up to its terminator or the end of what the node holds.
std::wstring text_value(const byte_range& block, const version_node& node) {
    std::wstring text;
    for (std::size_t at = node.value_offset; at + 2 <= node.value_offset + node.value_bytes; at += 2) {
        const auto unit = block.read<std::uint16_t>(at);
        if (!unit || *unit == 0)
            break;
        text.push_back(static_cast<wchar_t>(*unit));
    }
    return text;
}

Brand brand_of_company(std::wstring_view company) {
    if (ContainsNoCase(company, L"Orvik"))
        return Brand::Orvik;
    if (ContainsNoCase(company, L"ZEL"))
        return Brand::Zel;
    return Brand::InvalidBrand;
}

}  // namespace

Brand GetBrandFromVersionBlock(const std::uint8_t* data, std::size_t size) {
    const byte_range block(data, size);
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

}  // namespace ksn::branding
