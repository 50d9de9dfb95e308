#pragma once
// The settings module's storage: REG_DWORD values under the key
// HKEY_LOCAL_MACHINE\SOFTWARE\<company>\<product>\Settings (32-bit view), where <company>\<product> are the
// two folders holding the module's own file (the program folder C:\Program Files\Orvik Software\Orvik gives
// SOFTWARE\Orvik Software\Orvik).

#include "settings_key.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ksn::settings {

class registry_settings {
public:
    // The settings key of the installation this module file belongs to.
    registry_settings();

    // The value, or nothing when the key or value is absent; raises std::system_error otherwise (a value
    // that is not a REG_DWORD gives ERROR_UNSUPPORTED_TYPE).
    std::optional<std::int32_t> read(const registry_location& location) const;
    // Raises std::system_error when the value cannot be stored.
    void write(const registry_location& location, std::int32_t value) const;

    const std::wstring& settings_key() const noexcept { return settings_key_; }

private:
    std::wstring settings_key_;
};

}  // namespace ksn::settings
