#include "entry/run.h"

#include "actions/as_fw_handlers.h"
#include "actions/av_handler.h"
#include "branding/installed_relay.h"
#include "branding/self_protection.h"
#include "entry/com_apartment.h"
#include "entry/command_line.h"
#include "entry/log_folder.h"
#include "entry/run_values.h"
#include "entry/service_commands.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "reporting/security_center.h"
#include "reporting/wscsvc_readiness.h"
#include "sysutil/ntdll.h"

#include <windows.h>

#include <cstring>

namespace ksn::entry {

namespace {

// The relay's own requests: a host whose process command line is exactly one of these texts asks for the
// antivirus request beside it.
struct relay_request {
    const wchar_t* process_command_line;
    const wchar_t* nested_text;
};
constexpr relay_request relay_requests[] = {
    {L" /disable", L"wsc_relay.exe /AV /disable"},
    {L" /enable", L"wsc_relay.exe /AV /enable"},
};

// Service commands come only from the product's own services, which the self-protection driver vouches
// for.
void refuse_untrusted_parent() {
    const std::uint32_t parent = sysutil::parent_process_id(GetCurrentProcess());
    if (!branding::is_trusted_process(parent))
        throw exceptions::error(5, "not trusted start, parent pid: %d", static_cast<int>(parent));
}

void dispatch(const command_line& command) {
    if (command.has(L"svc")) {
        // What registers with Security Center is this image: only the installed relay may.
        branding::RefuseUnlessInstalledRelay();
        refuse_untrusted_parent();
        wsc::security_center_operations operations;
        wsc::process_service_command(command, operations);
        return;
    }
    if (command.has(L"av"))
        wsc::handle_av(command);
    else if (command.has(L"as"))
        wsc::handle_as(command);
    else if (command.has(L"fw"))
        wsc::handle_fw(command);
}

bool has_mode(const command_line& command) {
    return command.has(L"svc") || command.has(L"av") || command.has(L"as") || command.has(L"fw");
}

}  // namespace

void run_command(const wchar_t* text) {
    if (!text)
        throw exceptions::fatal(87, "run: nullptr");

    set_process_values();
    const wsc::wscsvc_request_scope wscsvc_request;
    const com_apartment com;
    log::set_file(log_folder() + L"\\wsc.log", 4194304, 0, 1);
    log::write(1, "wsc", L"wsc started: '%ls'", text);

    const command_line command(text);
    if (has_mode(command)) {
        dispatch(command);
        return;
    }
    if (command.arguments.empty())
        return;

    const wchar_t* const process_command_line = GetCommandLineW();
    for (const auto& request : relay_requests) {
        if (std::wcscmp(process_command_line, request.process_command_line) == 0) {
            run_command(request.nested_text);
            return;
        }
    }
    throw exceptions::fatal(87, "run: %ls", text);
}

}  // namespace ksn::entry
