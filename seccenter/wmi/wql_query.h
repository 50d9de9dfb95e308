#pragma once
// The WQL the Security Center namespaces answer: "SELECT * FROM <class>" or, with a property list,
// "SELECT <property>, <property>... FROM <class>", optionally with "WHERE <property> = <value>" (the value
// a string in single or double quotes, a number, TRUE or FALSE). Keywords in any letter case; string
// comparisons ignore letter case, as WQL's do.

#include <optional>
#include <string>
#include <vector>

namespace seccenter {

struct wql_condition {
    std::wstring property;
    std::wstring value;  // a string's text, a number's digits, or "TRUE"/"FALSE"
    bool quoted = false;
};

struct wql_query {
    std::vector<std::wstring> properties;  // the property list as written; empty for "*"
    std::wstring class_name;
    std::optional<wql_condition> where;
};

// The parts of the query; nothing when it is not of that form.
std::optional<wql_query> parse_wql(const std::wstring& text);

// Whether a property's value (as the WMI store keeps it: text, decimal, -1/0 for a boolean; null when
// `value` is null) satisfies the condition.
bool satisfies(const wql_condition& condition, const std::wstring* value, bool boolean);

}  // namespace seccenter
