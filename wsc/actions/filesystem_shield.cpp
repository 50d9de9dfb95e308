#include "actions/filesystem_shield.h"

#include "actions/brela_library.h"
#include "actions/shield_provider.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "framework/settings.h"
#include "reporting/product_operations.h"
#include "vocabulary/product_state.h"

namespace ksn::wsc {

namespace {

// The setting's answer is not examined, and neither is a failure to reach the settings module: the shield
// is switched through the engine either way.
void enable_provider_setting() {
    try {
        settings::enable_file_system_shield_provider();
    } catch (const exceptions::error& failure) {
        log::write_exception(4, "wsc", failure, "%s", "FileSystemShield ProviderEnabled");
    }
}

void switch_filesystem_shield(bool enable) {
    const brela_library library;
    log::write(1, "wsc", enable ? "wsc starting filesystem shield" : "wsc stopping filesystem shield");
    enable_provider_setting();
    set_shield_provider(library, enable);
    update_av_as(enable ? prod_state::on : prod_state::off, signature_status::up_to_date, 1, 1, 1);
}

}  // namespace

void start_filesystem_shield() {
    switch_filesystem_shield(true);
}

void stop_filesystem_shield() {
    switch_filesystem_shield(false);
}

}  // namespace ksn::wsc
