#pragma once
// INI-style configuration files as the product's setup program writes them (setup.ini, the main
// configuration file): read whole, decoded (UTF-16 with either byte order mark, UTF-8 with or without
// one) and kept as a tree of sections. Reading only; nothing here writes a file.
//
// A document keeps its decoded text in one piece: names, keys and values are slices of it, the keys of
// every section lie in one array sorted section by section, and a string is made only when a caller asks
// for one. Everything but `IniFile::Load` and `ReadIniInt` is standard C++ (see core_platform.h), so the
// parser can be built and exercised outside Windows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ksn::setupkit {

// Orders names without regard to the case of the letters A to Z only (the classic locale), whatever the
// process-wide locale is.
struct ini_name_less {
    using is_transparent = void;
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return operator()(std::wstring_view(a), std::wstring_view(b));
    }
    bool operator()(std::wstring_view a, std::wstring_view b) const;
};

namespace detail {
// What a document holds: its text, the sections below its root and the keys of all of them
// (ini_document.h).
struct ini_document;
struct ini_value {
    std::wstring_view key;
    std::wstring_view value;
};
}  // namespace detail

// A section: its keys with their values and its child sections, each in name order. A section below the
// root is made by its document and lives as long as the document does.
class IniSection {
public:
    // A section of its own: the root of a document, empty until something is looked up or parsed into it.
    IniSection() noexcept;
    // A section inside `document`, made by it (only the reader's own files know a document's type).
    explicit IniSection(detail::ini_document& document) noexcept;
    IniSection(const IniSection&) = delete;
    IniSection& operator=(const IniSection&) = delete;
    ~IniSection();

    // The section at the dotted path below this one (a.b.c: child c of child b of child a), made empty
    // along the path where missing. The split is made at every ".". The reference stays valid for the
    // life of the document, whatever is looked up later.
    IniSection& Section(const std::wstring& dotted_name);
    // The direct child of that name, or null; the name is not split.
    const IniSection* Child(const std::wstring& name) const;

    // The value, or `default_value` when the key is missing; last error 3 when missing, else 0.
    std::wstring GetString(const std::wstring& key, const std::wstring& default_value) const;
    // The value as a signed decimal number; missing: default, last error 3; not a number or out of range:
    // default, last error 1804; else last error 0.
    std::int32_t GetInt(const std::wstring& key, std::int32_t default_value) const;
    std::int64_t GetInt64(const std::wstring& key) const;

    // (key, value) pairs and child names, in map order.
    std::vector<std::pair<std::wstring, std::wstring>> Keys() const;
    std::vector<std::wstring> Children() const;

protected:
    // Moves a root with its document; only a root is moved (IniFile).
    IniSection(IniSection&& other) noexcept;
    IniSection& operator=(IniSection&& other) noexcept;
    // Empties a root: its document, with every section below it, goes.
    void clear_content() noexcept;

private:
    friend class IniFile;
    friend struct detail::ini_document;

    struct child_entry {
        std::wstring_view name;
        IniSection* section;
    };

    const detail::ini_value* find_value(std::wstring_view key) const;
    IniSection& child_or_new(std::wstring_view name);
    detail::ini_document& document();

    std::unique_ptr<detail::ini_document> own_document_;  // a root's; null below it
    detail::ini_document* document_ = nullptr;            // null only in a root not yet used
    std::size_t first_value_ = 0;                         // this section's keys in the document's array
    std::size_t value_count_ = 0;
    std::vector<child_entry> children_;  // sorted by name
};

// The whole document: the root section (whose values stay empty) with the top-level sections.
class IniFile : public IniSection {
public:
    IniFile() noexcept = default;
    IniFile(IniFile&&) noexcept = default;
    IniFile& operator=(IniFile&&) noexcept = default;

    // Reads, decodes and parses the file at `path` under a shared lock on its first 4 GiB - 1 bytes, waiting
    // for a writer's exclusive lock to go. True on success with last error 0; false with the failing step's
    // system error code (223 for a file of 4 GiB or more), the document left empty. Only a decoding
    // failure raises (see Parse).
    bool Load(const std::wstring& path);

    // Replaces the document with the one in `bytes`. Invalid UTF-8 raises `ksn::exceptions::error` with
    // the system error code and "to_wide<char>::MultiByteToWideChar", leaving the document empty.
    void Parse(const unsigned char* bytes, std::size_t count);

    // Whether a top-level section of that name exists; the name is not split at dots.
    bool HasSection(const std::wstring& name) const { return Child(name) != nullptr; }
};

// The text of an INI file's bytes: UTF-16 LE after FF FE, UTF-16 BE after FE FF (an odd last byte dropped),
// else UTF-8 after an optional EF BB BF. Invalid UTF-8 raises as IniFile::Parse.
std::wstring decode_ini_text(const unsigned char* bytes, std::size_t count);

// Decimal conversion of INI values: leading white space, an optional sign, digits; text after the digits
// is ignored. False when there is no digit or the number does not fit.
bool parse_ini_int64(std::wstring_view text, std::int64_t& value);
bool parse_ini_int32(std::wstring_view text, std::int32_t& value);

// The pieces of `text` between any of the delimiter characters, empty pieces included; "" gives one
// empty piece.
std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& delimiters);

// Sets the last error to 0, loads `path` and answers GetInt(key, default) of Section(section); default
// when the file cannot be loaded, with the failing step's code as the last error.
std::int32_t ReadIniInt(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                        std::int32_t default_value);

}  // namespace ksn::setupkit
