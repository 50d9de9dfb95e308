#include "setupkit/ini_file.h"

#include "setupkit/core_platform.h"
#include "setupkit/ini_document.h"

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

constexpr ini_name_less name_less;

}  // namespace

bool ini_name_less::operator()(std::wstring_view a, std::wstring_view b) const {
    // Code units compared as 16-bit values after folding 'A'..'Z', the shorter name first on a tie.
    const std::size_t count = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i] == b[i])
            continue;
        const std::uint16_t left = detail::folded_unit(a[i]);
        const std::uint16_t right = detail::folded_unit(b[i]);
        if (left != right)
            return left < right;
    }
    return a.size() < b.size();
}

IniSection::IniSection() noexcept = default;

IniSection::IniSection(detail::ini_document& document) noexcept : document_(&document) {}

IniSection::~IniSection() = default;

IniSection::IniSection(IniSection&& other) noexcept
    : own_document_(std::move(other.own_document_)),
      document_(std::exchange(other.document_, nullptr)),
      first_value_(std::exchange(other.first_value_, 0)),
      value_count_(std::exchange(other.value_count_, 0)),
      children_(std::move(other.children_)) {
    other.children_.clear();
}

IniSection& IniSection::operator=(IniSection&& other) noexcept {
    if (this != &other) {
        clear_content();
        own_document_ = std::move(other.own_document_);
        document_ = std::exchange(other.document_, nullptr);
        first_value_ = std::exchange(other.first_value_, 0);
        value_count_ = std::exchange(other.value_count_, 0);
        children_ = std::move(other.children_);
        other.children_.clear();
    }
    return *this;
}

void IniSection::clear_content() noexcept {
    children_.clear();
    first_value_ = 0;
    value_count_ = 0;
    document_ = nullptr;
    own_document_.reset();
}

detail::ini_document& IniSection::document() {
    if (!document_) {
        own_document_ = std::make_unique<detail::ini_document>();
        document_ = own_document_.get();
    }
    return *document_;
}

IniSection& IniSection::Section(const std::wstring& dotted_name) {
    IniSection* section = this;
    std::wstring_view rest = dotted_name;
    for (;;) {
        const std::size_t dot = rest.find(L'.');
        section = &section->child_or_new(rest.substr(0, dot));
        if (dot == std::wstring_view::npos)
            return *section;
        rest.remove_prefix(dot + 1);
    }
}

IniSection& IniSection::child_or_new(std::wstring_view name) {
    const auto at = std::lower_bound(
        children_.begin(), children_.end(), name,
        [](const child_entry& entry, std::wstring_view wanted) { return name_less(entry.name, wanted); });
    if (at != children_.end() && !name_less(name, at->name))
        return *at->section;
    detail::ini_document& owner = document();
    const std::wstring_view kept_name = owner.made_names.emplace_back(name);
    IniSection& made = owner.make_section();
    children_.insert(at, {kept_name, &made});
    return made;
}

const IniSection* IniSection::Child(const std::wstring& name) const {
    const auto at = std::lower_bound(
        children_.begin(), children_.end(), std::wstring_view(name),
        [](const child_entry& entry, std::wstring_view wanted) { return name_less(entry.name, wanted); });
    return at != children_.end() && !name_less(name, at->name) ? at->section : nullptr;
}

const detail::ini_value* IniSection::find_value(std::wstring_view key) const {
    if (value_count_ == 0)
        return nullptr;
    const detail::ini_value* const first = document_->values.data() + first_value_;
    const detail::ini_value* const last = first + value_count_;
    const detail::ini_value* const at =
        std::lower_bound(first, last, key, [](const detail::ini_value& entry, std::wstring_view wanted) {
            return name_less(entry.key, wanted);
        });
    return at != last && !name_less(key, at->key) ? at : nullptr;
}

std::wstring IniSection::GetString(const std::wstring& key, const std::wstring& default_value) const {
    const detail::ini_value* const found = find_value(key);
    if (!found) {
        platform::set_last_error(error_path_not_found);
        return default_value;
    }
    platform::set_last_error(0);
    return std::wstring(found->value);
}

std::int32_t IniSection::GetInt(const std::wstring& key, std::int32_t default_value) const {
    const detail::ini_value* const found = find_value(key);
    if (!found) {
        platform::set_last_error(error_path_not_found);
        return default_value;
    }
    std::int32_t value = 0;
    if (!parse_ini_int32(found->value, value)) {
        platform::set_last_error(error_invalid_data_type);
        return default_value;
    }
    platform::set_last_error(0);
    return value;
}

std::int64_t IniSection::GetInt64(const std::wstring& key) const {
    const detail::ini_value* const found = find_value(key);
    if (!found) {
        platform::set_last_error(error_path_not_found);
        return 0;
    }
    std::int64_t value = 0;
    if (!parse_ini_int64(found->value, value)) {
        platform::set_last_error(error_invalid_data_type);
        return 0;
    }
    platform::set_last_error(0);
    return value;
}

std::vector<std::pair<std::wstring, std::wstring>> IniSection::Keys() const {
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    pairs.reserve(value_count_);
    for (std::size_t i = 0; i < value_count_; ++i) {
        const detail::ini_value& entry = document_->values[first_value_ + i];
        pairs.emplace_back(std::wstring(entry.key), std::wstring(entry.value));
    }
    return pairs;
}

std::vector<std::wstring> IniSection::Children() const {
    std::vector<std::wstring> names;
    names.reserve(children_.size());
    for (const child_entry& entry : children_)
        names.emplace_back(entry.name);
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
    clear_content();
    auto parsed = std::make_unique<detail::ini_document>();
    parsed->text = decode_ini_text(bytes, count);
    try {
        parsed->parse(*this);
    } catch (...) {
        children_.clear();  // they are sections of the document that goes
        throw;
    }
    own_document_ = std::move(parsed);
    document_ = own_document_.get();
}

bool parse_ini_int64(std::wstring_view text, std::int64_t& value) {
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
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
        any_digit = true;
    }
    if (!any_digit)
        return false;
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

bool parse_ini_int32(std::wstring_view text, std::int32_t& value) {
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
