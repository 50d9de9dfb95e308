#pragma once
// Where a settings key lives in the registry: scheme://root/section/name is the value `name` of the
// subkey scheme\root\section under the settings key; the root ***ProviderINI*** becomes
// providers\<provider>.

#include <string>

namespace ksn::settings {

struct registry_location {
    std::wstring subkey;  // relative to the settings key
    std::wstring value_name;
};

// Raises std::invalid_argument for a key that is not scheme://root/section/name (sections may nest) or
// holds an empty part or a backslash, and for a provider key without a provider name.
registry_location locate(const wchar_t* key, const wchar_t* provider);

}  // namespace ksn::settings
