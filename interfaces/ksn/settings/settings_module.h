#pragma once
// The settings module (ksnProperty.dll): product settings addressed by wide keys of the form
// scheme://root/section/name. A key whose root is ***ProviderINI*** addresses the configuration of the
// provider named in the same call. Runtime rule and calling conventions: see ksn/mi/module.h.
//
// Operations raise standard exceptions: std::invalid_argument for a malformed key,
// std::system_error (system category) when the storage cannot be read or written.

#include "ksn/mi/module.h"

#include <cstdint>
#include <memory>

namespace ksn::settings {

struct ISettingsModule : mi::IModule {
    // The integer stored under `key`, or `default_value` when the key has none.
    virtual std::int32_t __stdcall read_integer(const wchar_t* key, std::int32_t default_value) = 0;
    // Reads the integer under `key` into `*value`; an absent key leaves `*value` unchanged and answers
    // false.
    virtual bool __stdcall read_integer(const wchar_t* key, std::int32_t* value) = 0;
    // Stores `value` under `key` for `provider` (the root ***ProviderINI***, or any other root) and
    // answers the value stored before, or `value` when there was none.
    virtual std::int32_t __stdcall provider_value(const wchar_t* provider, const wchar_t* key,
                                                  std::int32_t value) = 0;
    // Stores `value` under `key` (for installers, tools and tests).
    virtual void __stdcall write_integer(const wchar_t* key, std::int32_t value) = 0;
};

namespace detail {

// Exports of ksnProperty.dll.
mi::IModuleLifetime* __cdecl GetModuleLifetimeObject();
std::shared_ptr<mi::IModule> __cdecl AcquireSettingsModule();

}  // namespace detail

}  // namespace ksn::settings
