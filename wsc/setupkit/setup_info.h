#pragma once
// What the setup program records in its state file setup.ini, and how it is read from the parsed file.
// Standard C++ only: the reading can be built and exercised outside Windows.

#include "setupkit/ini_file.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace ksn::setupkit {

struct part {
    std::wstring name;
    std::uint32_t version = 0;
    std::int64_t time = 0;
};

struct product_component {
    std::int32_t current_version = 0;
    std::int64_t current_time = 0;
    std::int32_t latest_version = 0;
    std::int64_t latest_time = 0;
    std::map<std::wstring, std::int32_t> groups;
};

// The maps order by plain code units; only look-ups in the file ignore case.
struct setup_info {
    std::wstring folder;
    std::wstring ini_path;
    std::wstring guid;
    std::int64_t guid_created = 0;
    std::wstring storage_guid;
    std::int64_t storage_guid_created = 0;
    std::wstring product_id;
    std::int32_t edition = 1;
    std::int32_t new_edition = -1;
    std::wstring subedition;
    std::wstring new_subedition;
    std::wstring build_id;
    std::wstring cookie;
    std::wstring new_directory_name = L"New";
    std::wstring psh;
    std::wstring gclid;
    std::wstring ga_cid;
    bool delayed_needed = false;
    std::set<std::wstring> delayed_components;
    bool debug = false;
    std::map<std::wstring, part> current_parts;
    std::map<std::wstring, part> latest_parts;
    std::map<std::wstring, bool> groups;
    std::map<std::wstring, std::map<std::wstring, product_component>> products;
};

// Fills `info` from a parsed setup.ini: the [Common] values (the current guid is the default of "GUID"),
// the delayed installation when its section exists, the parts with their versions normalised, the groups
// and the products (derived from the parts when the file has none). A part's version that is not an
// unsigned decimal number raises std::invalid_argument ("invalid stoul argument"), one too large
// std::out_of_range ("stoul argument out of range").
void read_setup_info(IniFile& file, setup_info& info);

// The version code of a "program" or "setup" part's build number for the edition:
// major * 2^24 + minor * 2^16 + build.
std::uint32_t normalized_version(std::int32_t edition, std::uint32_t build);

// The unsigned 32-bit conversion of a part's version field, as std::stoul with base 10 does it where
// unsigned long has 32 bits (white space, a sign, digits; a negative number wraps).
std::uint32_t part_version_number(const std::wstring& text);

}  // namespace ksn::setupkit
