#pragma once
// The product settings the library reads, through the settings module (ksnProperty.dll). Every call
// raises what getting the module raised ("Could not delay load dll: ksnProperty.dll", "Could not load dll
// imports", "Object was already destroyed" after on_orvik_dll_unload) and what the module raised.

#include "ksn/settings/settings_module.h"

#include <cstdint>
#include <memory>

namespace ksn::settings {

// The module, got once per process; a failure to get it is raised again on every call.
std::shared_ptr<ISettingsModule> settings_module();

// "avcfg://settings/PassiveMode/Active" (default 0): non-zero means the product runs in passive mode.
bool passive_mode();

// "avdef://config/Common/FullDumpFraction" read into `fraction`, which keeps its value when the key is
// absent.
void read_full_dump_fraction(std::int32_t& fraction);
void read_full_dump_fraction(std::uint32_t& fraction);

// "avcfg://***ProviderINI***/Common/ProviderEnabled" set to 1 for the provider "FileSystemShield"; the
// module's answer is not examined.
void enable_file_system_shield_provider();

}  // namespace ksn::settings
