/*
 * Turns a service-mode command into calls on service_operations. One action is chosen by a fixed
 * precedence, then the products are read, and only when both are present does the switch go on to
 * the action. Option texts are converted before the operation that takes them is called, so a bad
 * value stops the command ahead of that call. Errors from the operations pass to the caller.
 */
#include "entry/service_commands.h"

#include "framework/exceptions.h"
#include "framework/log.h"

namespace ksn::wsc {

namespace {

enum class action {
    update,
    register_products,
    unregister_products,
    make_default,
    settings_subs,
    protection_subs
};

// The table's order decides, not the order in the text: `/register /update` gives update, because
// update is looked up first.
action choose_action(const command_line& command) {
    // The first present wins, in this order.
    constexpr std::pair<const wchar_t*, action> actions[] = {
        {L"update", action::update},
        {L"register", action::register_products},
        {L"unregister", action::unregister_products},
        {L"make_default", action::make_default},
        {L"update_settings_subs", action::settings_subs},
        {L"update_protection_subs", action::protection_subs},
    };
    for (const auto& [key, chosen] : actions) {
        if (command.has(key))
            return chosen;
    }
    throw exceptions::fatal(160, "bad action");
}

// An absent option counts as 1, while a present one is converted: `/scan_sub:3` gives 3.
std::uint32_t substatus_option(const command_line& command, const wchar_t* key) {
    return command.has(key) ? to_uint(command.value(key)) : 1;
}

// Reports av_as before the firewall, whatever their order in the command. The firewall part reads
// the state alone, so a bad `/signatures` does not disturb an update for the firewall only.
void update(const command_line& command, bool av_as, bool firewall, service_operations& operations) {
    if (av_as) {
        const std::uint32_t scan = substatus_option(command, L"scan_sub");
        const std::uint32_t settings = substatus_option(command, L"set_sub");
        const std::uint32_t protection = substatus_option(command, L"prot_sub");
        // Signatures first: with both options missing, the error names the signature status.
        const signature_status signatures = to_signature_status(command.value(L"signatures"));
        const prod_state state = to_prod_state(command.value(L"state"));
        operations.update_av_as(state, signatures, scan, settings, protection);
    }
    // With both products, this same state text has already been converted for av_as, so a bad
    // state raises before either product is reported.
    if (firewall)
        operations.update_firewall(to_prod_state(command.value(L"state")));
}

}  // namespace

// The action is chosen before the products are looked at, so a command that lacks both fails with
// "bad action".
void process_service_command(const command_line& command, service_operations& operations) {
    const action chosen = choose_action(command);
    const bool av_as = command.has(L"av_as");
    const bool firewall = command.has(L"firewall");
    if (!av_as && !firewall)
        throw exceptions::fatal(160, "no product specified");

    switch (chosen) {
        case action::update:
            update(command, av_as, firewall, operations);
            return;
        case action::register_products:
            // The products are handled one after the other with no rollback: if the av_as call
            // raises, the firewall call is not made, and if the firewall call raises, the av_as
            // one has already been carried out.
            if (av_as)
                operations.register_av_as();
            if (firewall)
                operations.register_firewall();
            return;
        case action::unregister_products:
            if (av_as)
                operations.unregister_av_as();
            if (firewall)
                operations.unregister_firewall();
            return;
        case action::make_default:
            // Only a missing av_as is refused; a firewall named beside it is ignored.
            if (!av_as)
                throw exceptions::fatal(160, "make_default is available only for av_as product!");
            operations.make_default_request();
            return;
        case action::settings_subs:
            if (!av_as) {
                throw exceptions::fatal(160, "UPDATE_SETTING_SUBSTATUS is available only for av_as product!");
            }
            // A missing state is a warning here and the command still ends normally, unlike in
            // update, where the empty text is refused by to_prod_state.
            if (!command.has(L"state")) {
                log::write(3, "wsc", "The state is not set for UpdateSettingsSubstatus.");
                return;
            }
            // The state is a number for this action, not a word as in update: `/state:2` passes 2.
            operations.update_settings_substatus(to_uint(command.value(L"state")));
            return;
        case action::protection_subs:
            if (!av_as) {
                throw exceptions::fatal(160,
                                        "UPDATE_PROTECTION_SUBSTATUS is available only for av_as product!");
            }
            // Follows the same rule as the settings substatus: without a state nothing is reported
            // and nothing is raised.
            if (!command.has(L"state")) {
                log::write(3, "wsc", "The state is not set for UpdateProtectionUpdateSubstatus.");
                return;
            }
            operations.update_protection_substatus(to_uint(command.value(L"state")));
            return;
    }
}

}  // namespace ksn::wsc
