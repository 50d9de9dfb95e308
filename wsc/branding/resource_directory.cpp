#include "branding/resource_directory.h"

namespace ksn::branding {

namespace {

// The layout of the resource directory of a PE image: a 16-byte directory header whose last two 16-bit
// fields count the named and the numbered entries that follow it, 8 bytes each (name or number, then
// the target, whose high bit marks a directory); a data entry starts with the data's address and size.
constexpr std::size_t directory_size = 16;
constexpr std::size_t named_count_at = 12;
constexpr std::size_t id_count_at = 14;
constexpr std::size_t entry_size = 8;
constexpr std::size_t data_entry_size = 16;
constexpr std::uint32_t directory_bit = 0x80000000u;
constexpr std::uint32_t rt_version = 16;

struct entry {
    std::uint32_t name;
    std::uint32_t target;
};

// The entry of the directory at `offset` chosen by `take`; its target.
template <class Take>
std::optional<std::uint32_t> find_entry(const byte_range& section, std::size_t offset, Take&& take) {
    const auto named = section.read<std::uint16_t>(offset + named_count_at);
    const auto numbered = section.read<std::uint16_t>(offset + id_count_at);
    if (!named || !numbered)
        return std::nullopt;
    const std::size_t count = std::size_t{*named} + *numbered;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + directory_size + i * entry_size;
        const auto name = section.read<std::uint32_t>(at);
        const auto target = section.read<std::uint32_t>(at + 4);
        if (!name || !target)
            return std::nullopt;
        if (take(entry{*name, *target}))
            return *target;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> FindVersionResource(const byte_range& section,
                                                                           std::size_t image_size) {
    const auto by_type = find_entry(section, 0, [](const entry& e) {
        return !(e.name & directory_bit) && (e.name & 0xFFFF) == rt_version;
    });
    if (!by_type || !(*by_type & directory_bit))
        return std::nullopt;
    const auto first = [](const entry&) { return true; };
    const auto by_name = find_entry(section, *by_type & ~directory_bit, first);
    if (!by_name || !(*by_name & directory_bit))
        return std::nullopt;
    const auto by_language = find_entry(section, *by_name & ~directory_bit, first);
    if (!by_language || (*by_language & directory_bit))
        return std::nullopt;
    if (!section.holds(*by_language, data_entry_size))
        return std::nullopt;
    const auto address = section.read<std::uint32_t>(*by_language);
    const auto size = section.read<std::uint32_t>(std::size_t{*by_language} + 4);
    if (!address || !size || *address > image_size || *size > image_size - *address)
        return std::nullopt;
    return std::pair{*address, *size};
}

}  // namespace ksn::branding
