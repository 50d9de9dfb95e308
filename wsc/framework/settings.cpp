#include "framework/settings.h"

#include "framework/lifetime_object.h"
#include "framework/module_holder.h"

namespace ksn::settings {

namespace {

lifetime::lifetime_object<mi::module_holder<ISettingsModule>> holder;

}  // namespace

std::shared_ptr<ISettingsModule> settings_module() {
    const auto& got = holder.get(
        [] {
            // A library name is given, so its imports are all bound before the lifetime function
            // is called, and the null lazy name is not used.
            return mi::make_module_holder<ISettingsModule>(
                "ksnProperty.dll", nullptr, &detail::GetModuleLifetimeObject, &detail::AcquireSettingsModule,
                "ksn::settings::ISettingsModule");
        },
        mi::module_holder_priority);
    return mi::module_of(got);
}

bool passive_mode() {
    return settings_module()->read_integer(L"avcfg://settings/PassiveMode/Active", 0) != 0;
}

void read_full_dump_fraction(std::int32_t& fraction) {
    settings_module()->read_integer(L"avdef://config/Common/FullDumpFraction", &fraction);
}

void read_full_dump_fraction(std::uint32_t& fraction) {
    // The signed overload works on a copy, so the caller's value is left alone when the call
    // raises.
    std::int32_t value = static_cast<std::int32_t>(fraction);
    read_full_dump_fraction(value);
    fraction = static_cast<std::uint32_t>(value);
}

void enable_file_system_shield_provider() {
    settings_module()->provider_value(L"FileSystemShield",
                                      L"avcfg://***ProviderINI***/Common/ProviderEnabled", 1);
}

}  // namespace ksn::settings
