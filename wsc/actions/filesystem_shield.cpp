#include "actions/filesystem_shield.h"

#include "actions/brela_library.h"
#include "actions/shield_provider.h"
#include "framework/log.h"
#include "framework/settings.h"
#include "reporting/product_operations.h"
#include "vocabulary/product_state.h"

namespace ksn::wsc {

namespace {

void switch_filesystem_shield(bool enable) {
    const brela_library library;
    log::write(1, "wsc", enable ? "wsc starting filesystem shield" : "wsc stopping filesystem shield");
    // The setting's answer is not examined; a failure to reach the settings module, or the provider call
    // raising, ends the sequence like any other step's failure: the providers are left alone and Security
    // Center is told nothing.
    settings::enable_file_system_shield_provider();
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
