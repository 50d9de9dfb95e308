#pragma once
// WMI object paths as the Security Center's namespaces take them: a class ("AntiVirusProduct") or one
// instance by its key ("AntiVirusProduct.instanceGuid=\"{...}\"", or "AntiVirusProduct=\"{...}\"" with the
// key's name left out). The key's value is a string in double quotes (\" and \\ escaped inside).

#include <optional>
#include <string>

namespace seccenter {

struct object_path {
    std::wstring class_name;
    bool has_key = false;
    std::wstring key_name;  // empty when the path leaves it out
    std::wstring key_value;
};

// The parts of the path; nothing when it is malformed.
std::optional<object_path> parse_object_path(const std::wstring& text);

}  // namespace seccenter
