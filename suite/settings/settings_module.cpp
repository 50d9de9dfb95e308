// ksnProperty.dll: the settings module.
#include "ksn/settings/settings_module.h"

#include "module_lifetime.h"
#include "registry_settings.h"

#include <mutex>

namespace ksn::settings {

namespace {

class settings_module final : public ISettingsModule {
public:
    std::int32_t __stdcall read_integer(const wchar_t* key, std::int32_t default_value) override {
        return storage_.read(locate(key, nullptr)).value_or(default_value);
    }

    bool __stdcall read_integer(const wchar_t* key, std::int32_t* value) override {
        const auto location = locate(key, nullptr);
        if (!value)
            throw std::invalid_argument("settings read: null destination");
        const auto stored = storage_.read(location);
        if (stored)
            *value = *stored;
        return stored.has_value();
    }

    std::int32_t __stdcall provider_value(const wchar_t* provider, const wchar_t* key,
                                          std::int32_t value) override {
        const auto location = locate(key, provider);
        // One writer at a time in this process, so the answered previous value is the one replaced.
        const std::lock_guard lock(write_mutex_);
        const auto previous = storage_.read(location);
        storage_.write(location, value);
        return previous.value_or(value);
    }

    void __stdcall write_integer(const wchar_t* key, std::int32_t value) override {
        const auto location = locate(key, nullptr);
        const std::lock_guard lock(write_mutex_);
        storage_.write(location, value);
    }

private:
    registry_settings storage_;
    std::mutex write_mutex_;
};

suite::module_lifetime lifetime;

}  // namespace

namespace detail {

[[gnu::dllexport]] mi::IModuleLifetime* __cdecl GetModuleLifetimeObject() {
    return &lifetime;
}

[[gnu::dllexport]] std::shared_ptr<mi::IModule> __cdecl AcquireSettingsModule() {
    return std::make_shared<settings_module>();
}

}  // namespace detail

}  // namespace ksn::settings

// The host is about to unload the library: the module instance of the library's lifetime object ends
// (holders elsewhere keep theirs until they let it go).
extern "C" [[gnu::dllexport]] void on_orvik_dll_unload() {
    ksn::settings::lifetime.end();
}
