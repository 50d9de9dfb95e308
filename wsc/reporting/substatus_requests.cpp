#include "reporting/substatus_requests.h"

#include "framework/log.h"
#include "framework/raise.h"
#include "reporting/windows_version.h"

namespace ksn::wsc {

namespace {

constexpr HRESULT not_registered = static_cast<HRESULT>(0x80070002);

void substatus_request(std::uint32_t value, substatus_method method, const char* name) noexcept {
    try {
        log::write(1, "wsc", "Call %s started.", name);
        send_substatus(value, method);
        log::write(1, "wsc", "Call %s end.", name);
    } catch (const std::exception& e) {
        log::write_exception(4, "wsc", e, "%s fail with exception", name);
    }
}

}  // namespace

void make_default_request() {
    if (!is_rs2_or_later())
        throw exceptions::error(775, "make_default is not available before Windows 10 RS2!");
    const char* const name = type_name(isv_interface::av_status3);
    log::write(1, "wsc", "make_default %s", name);
    BOOL enforced = FALSE;
    exceptions::check_hresult(call_is_default_product_enforced(enforced), "WSC IsDefaultProductEnforced: %s",
                              name);
    if (!enforced)
        return;
    exceptions::check_hresult(call_make_default_product_request(), "WSC MakeDefaultProductRequest: %s", name);
}

void update_settings_substatus(std::uint32_t value) noexcept {
    substatus_request(value, substatus_method::settings, "UpdateSettingsSubstatus");
}

void update_protection_substatus(std::uint32_t value) noexcept {
    substatus_request(value, substatus_method::protection_update, "UpdateProtectionUpdateSubstatus");
}

void send_substatus(std::uint32_t value, substatus_method method) {
    if (!is_rs3_or_later()) {
        const auto& version = windows_version();
        log::write(1, "wsc",
                   "Updating settings sub status not supported for this OS (Major: '%lu', Build: '%lu').",
                   static_cast<unsigned long>(version.major), static_cast<unsigned long>(version.build));
        return;
    }
    constexpr auto antivirus = isv_interface::av_status4;
    if (registration_stale(antivirus)) {
        log::write(2, "wsc", "Wrong display name - registering.");
        unregister_interface(antivirus);
        register_interface(antivirus);
    }
    HRESULT result = call_substatus(value, method);
    if (result == not_registered) {
        log::write(3, "wsc", "Not registered, registering...");
        register_interface(antivirus);
        result = call_substatus(value, method);
    }
    exceptions::check_hresult(result, "WSC UpdateSubStatus failed.");
    log::write(1, "wsc", "UpdateSubStatus succeeded (result 0x%08x).", static_cast<unsigned>(result));
}

}  // namespace ksn::wsc
