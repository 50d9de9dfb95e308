/*
 * Carries out antivirus requests: handle_av walks the options in a fixed order, so one command
 * line can disable, update and launch in turn. An exception from a step keeps the later ones from
 * running. Disabling and updating go through run_elevated, while the other steps run in this
 * process.
 */
#include "actions/av_handler.h"

#include "actions/caller_check.h"
#include "actions/elevated_relaunch.h"
#include "actions/filesystem_shield.h"
#include "branding/cached_texts.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "sysutil/files.h"
#include "sysutil/ntdll.h"
#include "sysutil/process_launcher.h"

#include <windows.h>

namespace ksn::wsc {

namespace {

// Stopping the shield from Security Center is possible from Windows 10 build 15014 on.
bool stopping_allowed_by_windows() {
    RTL_OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    static_assert(sizeof(version) == 284);
    sysutil::resolve_rtl_get_version()(&version);
    // Both parts must hold: 10.0 build 15014 passes, 10.0 build 14393 does not.
    return version.dwMajorVersion >= 10 && version.dwBuildNumber >= 15014;
}

}  // namespace

void handle_av(const command_line& command) {
    // A step handed to the elevated copy ends the request here: the copy has run it and every later one.
    if (command.has(L"enable")) {
        start_filesystem_shield();
    } else if (command.has(L"disable")) {
        if (run_elevated(command, disable_av) == elevation::ran_in_copy)
            return;
    }
    if (command.has(L"update")) {
        if (run_elevated(command, [] { update_av(); }) == elevation::ran_in_copy)
            return;
    }
    if (command.has(L"upgrade"))
        log::write(1, "wsc", "Upgrading AV.");
    if (command.has(L"launch"))
        launch_ui();
}

// The two refusals share a text and differ by code: 50 for a Windows that does not allow stopping,
// 5 for a process token without the Security Center service group.
void disable_av() {
    if (!stopping_allowed_by_windows()) {
        log::write(1, "wsc", "wsc stopping filesystem shield");
        throw exceptions::error(50, "call not allowed");
    }
    if (!process_token_has_group(security_center_service_sid))
        throw exceptions::error(5, "call not allowed");
    stop_filesystem_shield();
}

void update_av(const setup_update_function& run_update) {
    log::write(1, "wsc", "Updating AV.");
    const setup_update_result result = run_update();
    // Checked first because the exit code means something only if the program ran. An exit code of
    // 3 is thrown on as error 3.
    if (!result.ran)
        throw exceptions::error(-1, "update program failed");
    if (result.exit_code != 0)
        throw exceptions::error(result.exit_code, "setup run failed");
}

void launch_ui() {
    log::write(1, "wsc", "launching UI.");
    // The user interface is looked for beside this module, and its path is quoted because it may
    // contain spaces.
    const std::wstring folder = sysutil::directory_of(sysutil::this_module_path());
    const std::wstring program = folder + L"\\" + branding::CachedUiImage();
    sysutil::start_process(L"\"" + program + L"\" /wsc", program);
}

}  // namespace ksn::wsc
