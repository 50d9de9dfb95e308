#include "reporting/defender_policy.h"

#include "framework/process_values.h"
#include "framework/log.h"
#include "framework/raise.h"
#include "framework/settings.h"
#include "reporting/windows_version.h"
#include "sysutil/registry.h"
#include "ksn/sysutil/scoped_handle.h"
#include "sysutil/services.h"

namespace ksn::wsc {

namespace {

constexpr const wchar_t* policy_key = L"SOFTWARE\\Policies\\Microsoft\\Windows Defender";
constexpr const wchar_t* policy_value = L"DisableAntiSpyware";
constexpr const wchar_t* override_value = L"IReallyWantDefenderOnAndDecreasedPerformanceOnLegacySystems";
constexpr const wchar_t* defender_service = L"WinDefend";

// Starting or stopping WinDefend is asked for, not examined: a service that is missing, disabled, pending
// or out of reach leaves the policy change as it is. Its failure is a handled one (level 4).
template <class Request>
void ask_defender_service(Request&& request, const char* what) {
    try {
        request();
    } catch (const exceptions::error& failure) {
        log::write_exception(4, "wsc", failure, "%s", what);
    }
}

bool defender_steps_aside_by_itself() {
    const auto& version = windows_version();
    return version.major > 6 || (version.major == 6 && version.minor >= 2);
}

void enable_defender() {
    log::write(1, "wsc", "enabling windows defender");
    if (sysutil::registry::key_exists(policy_key, 0)) {
        sysutil::unique_hkey key;
        LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, policy_key, 0, KEY_SET_VALUE, key.put());
        if (status == ERROR_SUCCESS)
            status = RegDeleteValueW(key.get(), policy_value);
        // A value that is already gone is what enabling wants.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            throw exceptions::error(static_cast<std::int32_t>(status), "registry delete");
        }
    }
    ask_defender_service([] { sysutil::start_service(defender_service, 0); }, "WinDefend not started");
}

// False when the product's override asks to leave Defender on.
bool disable_defender() {
    DWORD override = 0;
    if (sysutil::registry::read_dword(wsc_registry_subkey.c_str(), override_value, 0, override) &&
        override == 42) {
        return false;
    }
    log::write(1, "wsc", "disabling windows defender");
    if (!sysutil::registry::write_dword(policy_key, policy_value, 1, 0)) {
        exceptions::raise_last_error("registry write");
    }
    ask_defender_service([] { sysutil::stop_service(defender_service); }, "WinDefend not stopped");
    return true;
}

}  // namespace

void change_defender_status(defender_change change) {
    if (defender_steps_aside_by_itself())
        return;
    if (settings::passive_mode())
        return;
    try {
        if (change == defender_change::enable) {
            enable_defender();
        } else if (!disable_defender()) {
            return;
        }
        log::write(1, "wsc", "windows defender operation succeeded");
    } catch (const std::exception& failure) {
        log::write_exception(4, "wsc", failure, "%s", "change_defender_status");
    }
}

}  // namespace ksn::wsc
