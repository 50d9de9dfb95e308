// Parsing a decoded INI text into its document: one pass over the lines, then each section's keys
// grouped, sorted and freed of repeats, and each section's children sorted.
#include "setupkit/ini_document.h"

#include <algorithm>
#include <cstddef>

namespace ksn::setupkit::detail {

namespace {

constexpr ini_name_less name_less;

bool same_name(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (folded_unit(a[i]) != folded_unit(b[i]))
            return false;
    }
    return true;
}

// The sections a document has made while it is parsed, found by parent and name (case folded as names
// compare) in constant time: a file of many sections then parses in time linear in its size, where the
// sorted children a parsed document keeps would cost a shift per new name.
class section_index {
public:
    // The child of `parent` named `name`, or the one `make` makes and records.
    template <typename Make>
    IniSection& find_or_add(const IniSection& parent, std::wstring_view name, Make make) {
        if (2 * (used_ + 1) > slots_.size())
            grow();
        const std::size_t hash = hash_of(parent, name);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            slot& entry = slots_[at];
            if (!entry.section) {
                IniSection& made = make();
                entry = {&parent, name, &made, hash};
                ++used_;
                return made;
            }
            if (entry.hash == hash && entry.parent == &parent && same_name(entry.name, name))
                return *entry.section;
        }
    }

private:
    struct slot {
        const IniSection* parent = nullptr;
        std::wstring_view name;
        IniSection* section = nullptr;  // null: the slot is free
        std::size_t hash = 0;
    };

    static std::size_t hash_of(const IniSection& parent, std::wstring_view name) {
        // FNV-1a over the folded units, seeded with the parent, then the high bits mixed into the low
        // ones that pick the slot.
        std::uint32_t hash =
            2166136261u ^ static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&parent));
        for (const wchar_t c : name) {
            hash ^= folded_unit(c);
            hash *= 16777619u;
        }
        hash ^= hash >> 15;
        hash *= 0x2C1B3C6Du;
        hash ^= hash >> 12;
        return hash;
    }

    void grow() {
        std::vector<slot> larger(slots_.empty() ? 64 : 2 * slots_.size());
        const std::size_t mask = larger.size() - 1;
        for (const slot& entry : slots_) {
            if (!entry.section)
                continue;
            std::size_t at = entry.hash & mask;
            while (larger[at].section)
                at = (at + 1) & mask;
            larger[at] = entry;
        }
        slots_.swap(larger);
    }

    std::vector<slot> slots_;  // a power of two in size, at most half used
    std::size_t used_ = 0;
};

}  // namespace

void ini_document::parse(IniSection& root) {
    // The keys go to `values` in file order; a run is a stretch of them that one section takes. A file
    // that gives each section its keys in one stretch is placed by that alone; one that comes back to a
    // section later is grouped section by section at the end.
    struct key_run {
        IniSection* section;
        std::size_t start;
    };
    std::vector<key_run> runs;
    bool grouped = true;
    section_index index;

    const auto child_of = [&](IniSection& parent, std::wstring_view name) -> IniSection& {
        return index.find_or_add(parent, name, [&]() -> IniSection& {
            IniSection& made = make_section();
            parent.children_.push_back({name, &made});
            return made;
        });
    };
    const auto section_at = [&](std::wstring_view dotted_name) -> IniSection& {
        IniSection* section = &root;
        for (;;) {
            const std::size_t dot = dotted_name.find(L'.');
            section = &child_of(*section, dotted_name.substr(0, dot));
            if (dot == std::wstring_view::npos)
                return *section;
            dotted_name.remove_prefix(dot + 1);
        }
    };

    // Room for a key every 16 characters (a setup.ini line takes about 30) spares the copies of a growing
    // array; room left unused is never written, so it takes no memory of the process's working set.
    values.reserve(text.size() / 16);
    IniSection* current = nullptr;
    const wchar_t* at = text.data();
    const wchar_t* const end = at + text.size();
    for (;;) {
        // One line: up to the next line feed, noting its first "=" on the way.
        const wchar_t* const line = at;
        const wchar_t* equals = nullptr;
        for (; at != end && *at != L'\n'; ++at) {
            if (*at == L'=') {
                equals = at;
                at = std::find(at + 1, end, L'\n');
                break;
            }
        }
        const wchar_t* line_end = at;
        if (line_end != line && line_end[-1] == L'\r')
            --line_end;
        const std::size_t length = static_cast<std::size_t>(line_end - line);
        if (length > 0 && line[0] != L';' && line[0] != L'#') {
            if (length >= 2 && line[0] == L'[' && line_end[-1] == L']') {
                current = &section_at(std::wstring_view(line + 1, length - 2));
            } else if (current && equals) {
                if (runs.empty() || runs.back().section != current) {
                    grouped = grouped && current->value_count_ == 0;
                    runs.push_back({current, values.size()});
                }
                values.push_back(
                    {std::wstring_view(line, static_cast<std::size_t>(equals - line)),
                     std::wstring_view(equals + 1, static_cast<std::size_t>(line_end - equals - 1))});
                ++current->value_count_;
            }
        }
        if (at == end)
            break;
        ++at;
    }

    // Every section's keys in one stretch, in file order, the sections in the order of their stretches.
    std::vector<IniSection*> placed;
    if (grouped) {
        placed.reserve(runs.size());
        for (const key_run& run : runs) {
            run.section->first_value_ = run.start;
            placed.push_back(run.section);
        }
    } else {
        // A counting sort: the counts give every section its place, the runs then fill them in order.
        std::size_t place = 0;
        for (IniSection& section : sections) {
            if (section.value_count_ == 0)
                continue;
            section.first_value_ = place;
            place += section.value_count_;
            section.value_count_ = 0;
            placed.push_back(&section);
        }
        std::vector<ini_value> by_section(values.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::size_t run_end = i + 1 < runs.size() ? runs[i + 1].start : values.size();
            IniSection& section = *runs[i].section;
            std::copy(values.begin() + static_cast<std::ptrdiff_t>(runs[i].start),
                      values.begin() + static_cast<std::ptrdiff_t>(run_end),
                      by_section.begin() +
                          static_cast<std::ptrdiff_t>(section.first_value_ + section.value_count_));
            section.value_count_ += run_end - runs[i].start;
        }
        values.swap(by_section);
    }
    runs = {};

    // Then each stretch sorted by key, and of a repeated key the first spelling with the last value kept,
    // as a map assigned line by line keeps them; the stretches close up towards the front as repeats go.
    const auto key_less = [](const ini_value& a, const ini_value& b) { return name_less(a.key, b.key); };
    std::size_t kept = 0;
    for (IniSection* section : placed) {
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(section->first_value_);
        const auto last = first + static_cast<std::ptrdiff_t>(section->value_count_);
        const std::size_t start = kept;
        if (std::adjacent_find(first, last, [&](const ini_value& a, const ini_value& b) {
                return !key_less(a, b);
            }) == last) {
            // Already in order without repeats, as a file a program writes usually is.
            if (kept != section->first_value_)
                std::copy(first, last, values.begin() + static_cast<std::ptrdiff_t>(kept));
            kept += section->value_count_;
        } else {
            std::stable_sort(first, last, key_less);
            for (auto entry = first; entry != last;) {
                auto repeat_end = entry + 1;
                while (repeat_end != last && !key_less(*entry, *repeat_end))
                    ++repeat_end;
                values[kept++] = {entry->key, (repeat_end - 1)->value};
                entry = repeat_end;
            }
        }
        section->first_value_ = start;
        section->value_count_ = kept - start;
    }
    values.resize(kept);

    const auto sort_children = [](IniSection& section) {
        const auto name_order = [](const IniSection::child_entry& a, const IniSection::child_entry& b) {
            return name_less(a.name, b.name);
        };
        if (!std::is_sorted(section.children_.begin(), section.children_.end(), name_order))
            std::sort(section.children_.begin(), section.children_.end(), name_order);
    };
    sort_children(root);
    for (IniSection& section : sections)
        sort_children(section);
}

}  // namespace ksn::setupkit::detail
