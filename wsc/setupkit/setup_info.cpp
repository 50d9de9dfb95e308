/*
 * Turns a parsed setup.ini into a setup_info. The common values come first, because the edition
 * among them later selects the version table; the parts, groups and product tree follow as they
 * stand in the file. Then the build numbers of the program and setup parts are rewritten into
 * version codes, and when the file gave no products, a tree is derived from those parts and the
 * groups. Derivation therefore has to come after normalisation, or derived products would hold
 * bare build numbers.
 */
#include "setupkit/setup_info.h"

#include <stdexcept>

namespace ksn::setupkit {

namespace {

bool is_white_space(wchar_t c) {
    // The range covers tab, line feed, vertical tab, form feed and carriage return; with the blank
    // that is the isspace set of the C locale.
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

std::map<std::wstring, part> read_parts(IniFile& file, const wchar_t* section_name) {
    std::map<std::wstring, part> parts;
    for (const auto& [key, value] : file.Section(section_name).Keys()) {
        const std::vector<std::wstring> fields = SplitString(value, L",");
        // The field count is checked before the version is parsed, so a malformed version in a
        // line of two or four fields raises nothing.
        if (fields.size() != 3)
            continue;
        part entry;
        entry.name = fields[0];
        // A bad version throws and ends the whole read, whereas a bad time below merely becomes 0.
        entry.version = part_version_number(fields[1]);
        if (!parse_ini_int64(fields[2], entry.time))
            entry.time = 0;
        parts[key] = std::move(entry);
    }
    return parts;
}

product_component read_component(IniSection& component) {
    product_component result;
    IniSection& current = component.Section(L"current");
    result.current_version = current.GetInt(L"version", 0);
    result.current_time = current.GetInt64(L"time");
    IniSection& latest = component.Section(L"latest");
    result.latest_version = latest.GetInt(L"version", 0);
    result.latest_time = latest.GetInt64(L"time");
    IniSection& groups = component.Section(L"groups");
    for (const auto& entry : groups.Keys())
        result.groups[entry.first] = groups.GetInt(entry.first, 0);
    return result;
}

void normalize_versions(std::map<std::wstring, part>& parts, std::int32_t edition) {
    for (auto& [key, entry] : parts) {
        // The limit keeps the build inside the low 16 bits of the code. It also leaves a finished
        // code alone: 0x0A0008A0 (10.0, build 2208) is far above 65535 and is not packed a second
        // time.
        if ((key == L"program" || key == L"setup") && entry.version <= 65535)
            entry.version = normalized_version(edition, entry.version);
    }
}

// Products from the parts, for a setup.ini that names none: vps parts under "vps", the rest under
// "program"; the groups go to the program's "prg" component.
void derive_products(setup_info& info) {
    const auto product_of = [](const std::wstring& key) -> std::wstring {
        return key == L"iex" || key == L"jrog2" || key == L"vps" ? L"vps" : L"program";
    };
    // Other keys name their own component: "setup" ends up as program/setup, "iex" as vps/iex.
    const auto component_of = [](const std::wstring& key) -> std::wstring {
        if (key == L"program")
            return L"prg";
        if (key == L"vps")
            return L"scanner";
        return key;
    };
    for (const auto& [key, entry] : info.current_parts) {
        // The look-up creates product and component on first use, so a part found in just one of
        // the two tables keeps 0 for the other table's version and time.
        product_component& component = info.products[product_of(key)][component_of(key)];
        component.current_version = static_cast<std::int32_t>(entry.version);
        component.current_time = entry.time;
    }
    for (const auto& [key, entry] : info.latest_parts) {
        product_component& component = info.products[product_of(key)][component_of(key)];
        component.latest_version = static_cast<std::int32_t>(entry.version);
        component.latest_time = entry.time;
    }
    // This creates the "prg" component even when no program part was listed.
    for (const auto& [group, on] : info.groups)
        info.products[L"program"][L"prg"].groups[group] = on ? 1 : 0;
}

}  // namespace

std::uint32_t part_version_number(const std::wstring& text) {
    std::size_t i = 0;
    while (i < text.size() && is_white_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    std::uint64_t magnitude = 0;
    bool any_digit = false, too_large = false;
    // Scanning stops at the first character that is no digit and the rest is ignored: "12abc"
    // gives 12.
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        any_digit = true;
        // Once past 32 bits the sum is frozen, so a long run of digits cannot wrap the 64-bit
        // magnitude back into range.
        if (!too_large) {
            magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - L'0');
            too_large = magnitude > 0xFFFFFFFFu;
        }
    }
    if (!any_digit)
        throw std::invalid_argument("invalid stoul argument");
    if (too_large)
        throw std::out_of_range("stoul argument out of range");
    const auto value = static_cast<std::uint32_t>(magnitude);
    // The range was checked on the magnitude, before the sign: "-1" wraps to 0xFFFFFFFF, but
    // "-4294967296" has already thrown.
    return negative ? 0u - value : value;
}

std::uint32_t normalized_version(std::int32_t edition, std::uint32_t build) {
    // Rows stand in ascending order of last_build, which is inclusive, and the first row that fits
    // wins. Edition 1 with build 2210 passes the 2208 row and stops at 2214, giving 10.2 and the
    // code 0x0A0208A2.
    struct range {
        std::uint32_t last_build;
        std::uint32_t major, minor;
    };
    static constexpr range classic[] = {{720, 5, 0},   {909, 5, 1},   {1382, 6, 0},
                                        {1474, 7, 0},  {1995, 8, 0},  {2021, 9, 0},
                                        {2208, 10, 0}, {2214, 10, 2}, {0xFFFFFFFF, 10, 3}};
    static constexpr range current[] = {{2504, 10, 0}, {2505, 10, 2}, {0xFFFFFFFF, 10, 3}};
    static constexpr range other[] = {{0xFFFFFFFF, 8, 0}};

    const auto table = [&]() -> std::pair<const range*, std::size_t> {
        switch (edition) {
            case 1:
            case 2:
            case 3:
            case 12:
            case 15:
            case 16:
                return {classic, std::size(classic)};
            case 14:
            case 17:
            case 18:
                return {current, std::size(current)};
            default:
                return {other, std::size(other)};
        }
    }();
    for (std::size_t i = 0; i < table.second; ++i) {
        const range& row = table.first[i];
        if (build <= row.last_build)
            return (row.major << 24) + (row.minor << 16) + build;
    }
    return build;  // not reached: every table ends with the whole range
}

void read_setup_info(IniFile& file, setup_info& info) {
    IniSection& common = file.Section(L"Common");
    // The creation time has no such fallback: without "GuidCreated" it becomes 0 even when the
    // guid is kept.
    info.guid = common.GetString(L"GUID", info.guid);
    info.guid_created = common.GetInt64(L"GuidCreated");
    info.product_id = common.GetString(L"ProductId", L"");
    info.edition = common.GetInt(L"Edition", 1);
    info.new_edition = common.GetInt(L"NewEdition", -1);
    info.subedition = common.GetString(L"SubEdition", L"");
    info.new_subedition = common.GetString(L"NewSubEdition", L"");
    info.build_id = common.GetString(L"BuildId", L"");
    info.cookie = common.GetString(L"Cookie", L"");
    info.new_directory_name = common.GetString(L"NewDirectoryName", L"New");
    info.psh = common.GetString(L"Psh", L"");
    info.gclid = common.GetString(L"Gclid", L"");
    info.ga_cid = common.GetString(L"GaCid", L"");
    info.debug = common.GetInt(L"Debug", 0) != 0;

    // Without the section the delayed values already in `info` stay, unlike the common values
    // above, which fall back to fixed defaults.
    if (file.HasSection(L"DelayedInstallation")) {
        IniSection& delayed = file.Section(L"DelayedInstallation");
        info.delayed_needed = delayed.GetInt(L"IsNeeded", 0) != 0;
        info.delayed_components.clear();
        for (std::wstring& piece : SplitString(delayed.GetString(L"DelayedComponents", L""), L","))
            info.delayed_components.insert(std::move(piece));
    }

    // Both maps are emptied before either is read, so a throw from the first read leaves no old
    // parts in the second.
    info.current_parts.clear();
    info.latest_parts.clear();
    info.current_parts = read_parts(file, L"product.parts.current");
    info.latest_parts = read_parts(file, L"product.parts.latest");

    info.groups.clear();
    IniSection& groups = file.Section(L"product.groups");
    for (const auto& entry : groups.Keys())
        info.groups[entry.first] = groups.GetInt(entry.first, 0) != 0;

    info.products.clear();
    IniSection& products = file.Section(L"products");
    // The tree has two levels above the sections read by read_component, as in
    // [products.program.prg.current].
    for (const std::wstring& product_name : products.Children()) {
        IniSection& product = products.Section(product_name);
        for (const std::wstring& component_name : product.Children())
            info.products[product_name][component_name] = read_component(product.Section(component_name));
    }

    // Edition, not NewEdition, selects the table. Versions in a product tree read from the file
    // are not normalised.
    normalize_versions(info.current_parts, info.edition);
    normalize_versions(info.latest_parts, info.edition);

    if (info.products.empty())
        derive_products(info);
}

}  // namespace ksn::setupkit
