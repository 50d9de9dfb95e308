/*
 * Maps a request to one action by the first option that matches, so "enable" wins when several are
 * given. A command line without a known option ends in an exception carrying its full text, so
 * neither handler returns normally without having chosen an action.
 */
#include "actions/as_fw_handlers.h"

#include "actions/av_handler.h"
#include "actions/elevated_relaunch.h"
#include "actions/filesystem_shield.h"
#include "actions/firewall.h"
#include "framework/exceptions.h"

namespace ksn::wsc {

namespace {

[[noreturn]] void unsupported(const command_line& command) {
    const std::wstring text = command.to_string();
    throw exceptions::error(-1, L"unsupported cmdline options: %ls", text.c_str());
}

}  // namespace

void handle_as(const command_line& command) {
    if (command.has(L"enable"))
        start_filesystem_shield();
    else if (command.has(L"disable"))
        run_elevated(command, disable_av);
    else
        unsupported(command);
}

void handle_fw(const command_line& command) {
    if (command.has(L"enable"))
        start_firewall();
    else if (command.has(L"launch"))
        launch_ui();
    else
        unsupported(command);
}

}  // namespace ksn::wsc
