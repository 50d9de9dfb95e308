/*
 * Turns the bytes of an INI file into a tree of sections and answers typed lookups on it. Parsing
 * decodes the whole text first, then walks it line by line: a header finds or creates a section,
 * and the pairs after it are stored there. Lookups report their outcome through the thread's last
 * error, so a caller must read it before the next lookup overwrites it. Both integer widths share
 * one 64-bit conversion, which the 32-bit one narrows.
 */
#include "setupkit/ini_file.h"

#include "setupkit/core_platform.h"

#include <algorithm>
#include <limits>

namespace ksn::setupkit {

namespace {

constexpr std::uint32_t error_path_not_found = 3;
constexpr std::uint32_t error_invalid_data_type = 1804;

// Covers the space and codes 9 to 13 by value, so the result does not depend on the locale.
bool is_white_space(wchar_t c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

}  // namespace

bool ini_name_less::operator()(std::wstring_view a, std::wstring_view b) const {
    // Code units compared as 16-bit values after folding 'A'..'Z', the shorter name first on a tie.
    const auto fold = [](wchar_t c) {
        // 'A' (65) becomes 'a' (97); letters outside A to Z are not folded, so names differing
        // only in the case of an accented letter stay distinct.
        return static_cast<std::uint16_t>(c >= L'A' && c <= L'Z' ? c + 32 : c);
    };
    const std::size_t count = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t left = fold(a[i]);
        const std::uint16_t right = fold(b[i]);
        if (left != right)
            return left < right;
    }
    return a.size() < b.size();
}

IniSection::~IniSection() {
    clear_content();
}

IniSection& IniSection::operator=(IniSection&& other) noexcept {
    // Without this test a self-assignment would clear the very content it is about to move.
    if (this != &other) {
        clear_content();
        values_ = std::move(other.values_);
        children_ = std::move(other.children_);
    }
    return *this;
}

// Flattens the tree into a work list: for a.b.c, a is queued, then popped and its child b queued
// before a is freed, and so on. Destructors run this, so a failed allocation must be absorbed
// here.
void IniSection::clear_content() noexcept {
    values_.clear();
    std::vector<std::unique_ptr<IniSection>> pending;
    try {
        pending.reserve(children_.size());
    } catch (...) {
        // Without room for the list the children go one at a time below.
    }
    for (auto& entry : children_) {
        try {
            pending.push_back(std::move(entry.second));
        } catch (...) {
            // A push_back that cannot grow leaves the pointer in the entry, so the section is
            // still owned and can be freed here.
            entry.second.reset();
        }
    }
    children_.clear();
    // Each section is freed with no children left, so no destructor recurses.
    while (!pending.empty()) {
        std::unique_ptr<IniSection> section = std::move(pending.back());
        pending.pop_back();
        for (auto& entry : section->children_) {
            try {
                pending.push_back(std::move(entry.second));
            } catch (...) {
                entry.second.reset();  // no room to defer it: this subtree goes at once
            }
        }
        section->children_.clear();
    }
}

IniSection& IniSection::Section(const std::wstring& dotted_name) {
    return section_at(dotted_name);
}

// Walks one name per dot and never returns this section itself: an empty path gives the child with
// the empty name, and "a..b" passes through such a child between a and b.
IniSection& IniSection::section_at(std::wstring_view dotted_name) {
    IniSection* section = this;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = dotted_name.find(L'.', start);
        const std::wstring_view name =
            dotted_name.substr(start, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - start);
        child_map& children = section->children_;
        // One search serves both purposes: it finds an equal name if there is one, and otherwise
        // gives the position for the insertion.
        auto at = children.lower_bound(name);
        if (at == children.end() || children.key_comp()(name, at->first))
            at = children.emplace_hint(at, std::wstring(name), nullptr);
        // The entry goes in with a null pointer first; if the allocation then throws, the null
        // stays, and a later call for the same name fills it here.
        if (!at->second)
            at->second = std::make_unique<IniSection>();
        section = at->second.get();
        if (dot == std::wstring_view::npos)
            return *section;
        start = dot + 1;
    }
}

void IniSection::set_value(std::wstring_view key, std::wstring_view value) {
    const auto at = values_.lower_bound(key);
    // lower_bound gives the first key not less than the one sought, so they are equal when the
    // reverse comparison fails too. The first spelling is kept: "Port=1" then "PORT=2" leaves Port
    // with the value 2.
    if (at != values_.end() && !values_.key_comp()(key, at->first))
        at->second.assign(value);
    else
        values_.emplace_hint(at, std::wstring(key), std::wstring(value));
}

const IniSection* IniSection::Child(const std::wstring& name) const {
    const auto found = children_.find(name);
    return found == children_.end() ? nullptr : found->second.get();
}

std::wstring IniSection::GetString(const std::wstring& key, const std::wstring& default_value) const {
    const auto found = values_.find(key);
    if (found == values_.end()) {
        platform::set_last_error(error_path_not_found);
        return default_value;
    }
    // Cleared on success as well, so that a code left by an earlier call is not taken for a
    // missing key.
    platform::set_last_error(0);
    return found->second;
}

std::int32_t IniSection::GetInt(const std::wstring& key, std::int32_t default_value) const {
    const auto found = values_.find(key);
    if (found == values_.end()) {
        platform::set_last_error(error_path_not_found);
        return default_value;
    }
    std::int32_t value = 0;
    if (!parse_ini_int32(found->second, value)) {
        platform::set_last_error(error_invalid_data_type);
        return default_value;
    }
    platform::set_last_error(0);
    return value;
}

// A failure and a stored 0 both return 0; only the last error tells them apart.
std::int64_t IniSection::GetInt64(const std::wstring& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) {
        platform::set_last_error(error_path_not_found);
        return 0;
    }
    std::int64_t value = 0;
    if (!parse_ini_int64(found->second, value)) {
        platform::set_last_error(error_invalid_data_type);
        return 0;
    }
    platform::set_last_error(0);
    return value;
}

std::vector<std::pair<std::wstring, std::wstring>> IniSection::Keys() const {
    return {values_.begin(), values_.end()};
}

std::vector<std::wstring> IniSection::Children() const {
    std::vector<std::wstring> names;
    names.reserve(children_.size());
    for (const auto& entry : children_)
        names.push_back(entry.first);
    return names;
}

std::wstring decode_ini_text(const unsigned char* bytes, std::size_t count) {
    if (count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool big_endian = bytes[0] == 0xFE;
        // The division drops an odd last byte: 7 bytes give (7 - 2) / 2 = 2 units.
        const std::size_t units = (count - 2) / 2;
        std::wstring text(units, L'\0');
        for (std::size_t i = 0; i < units; ++i) {
            const unsigned first = bytes[2 + 2 * i];
            const unsigned second = bytes[3 + 2 * i];
            text[i] = static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
        }
        return text;
    }
    std::size_t start = 0;
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        start = 3;
    return platform::utf8_to_wide(reinterpret_cast<const char*>(bytes) + start, count - start);
}

void IniFile::Parse(const unsigned char* bytes, std::size_t count) {
    // Cleared before decoding, which happens outside the try block, so a decoding error also
    // leaves the document empty.
    clear_content();
    const std::wstring text = decode_ini_text(bytes, count);
    try {
        // Null until the first header, so pairs above it are dropped. Sections are held by
        // pointer, so this stays valid as the maps grow.
        IniSection* current = nullptr;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find(L'\n', start);
            const bool last = end == std::wstring::npos;
            if (last)
                end = text.size();
            std::size_t length = end - start;
            if (length > 0 && text[start + length - 1] == L'\r')
                --length;
            const wchar_t* line = text.data() + start;
            if (length > 0 && line[0] != L';' && line[0] != L'#') {
                if (length >= 2 && line[0] == L'[' && line[length - 1] == L']') {
                    // A repeated header returns to the existing section, so its pairs are merged
                    // with the earlier ones.
                    current = &section_at(std::wstring_view(line + 1, length - 2));
                } else if (current) {
                    const std::wstring_view view(line, length);
                    // Only the first "=" splits and nothing is trimmed: "a = b=c" gives the key "a
                    // " and the value " b=c".
                    const std::size_t equals = view.find(L'=');
                    if (equals != std::wstring_view::npos)
                        current->set_value(view.substr(0, equals), view.substr(equals + 1));
                }
            }
            if (last)
                break;
            start = end + 1;
        }
    } catch (...) {
        clear_content();
        throw;
    }
}

bool parse_ini_int64(const std::wstring& text, std::int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && is_white_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // The magnitude is gathered as unsigned so that the most negative number fits.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    bool any_digit = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - L'0');
        // Tests before multiplying, so nothing wraps. For a positive number at 922337203685477580,
        // a next digit 7 passes, while 8 lowers the bound to 922337203685477579 and fails.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
        any_digit = true;
    }
    if (!any_digit)
        return false;
    // Negated while still unsigned, since 2^63 has no positive signed counterpart; it maps to the
    // smallest 64-bit value.
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// Leaves the output untouched on failure; 2147483648, for example, passes the 64-bit conversion
// but is refused here.
bool parse_ini_int32(const std::wstring& text, std::int32_t& value) {
    std::int64_t wide = 0;
    if (!parse_ini_int64(text, wide) || wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(wide);
    return true;
}

// Splitting "a,;b" at ",;" gives "a", "" and "b". A delimiter at the end adds a last empty piece,
// and with no delimiters the whole text is the one piece.
std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& delimiters) {
    std::vector<std::wstring> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find_first_of(delimiters, start);
        if (at == std::wstring::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace ksn::setupkit
