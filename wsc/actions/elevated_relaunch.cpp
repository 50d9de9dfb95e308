#include "actions/elevated_relaunch.h"

#include "branding/installed_relay.h"
#include "framework/log.h"
#include "framework/raise.h"
#include "sysutil/account_checks.h"
#include "sysutil/files.h"
#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>
#include <shellapi.h>

namespace ksn::wsc {

namespace {

admin_check_function admin_check = sysutil::RunningUnderAdminAccount;

// Starts the executable elevated and waits for it; raises its non-zero exit code.
void relaunch_elevated(const command_line& command) {
    // The elevation prompt names the running image and the copy loads the wsc.dll beside it: only the
    // installed relay is started elevated.
    branding::RefuseUnlessInstalledRelay();
    log::write(1, "wsc", "Restarting wsc_relay.exe elevated.");
    const std::wstring executable = sysutil::module_path(nullptr);
    const std::wstring parameters = command.options_text();
    const std::wstring whole = command.to_string();

    SHELLEXECUTEINFOW info{};
    static_assert(sizeof(info) == 60);
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_UNICODE;
    info.lpVerb = L"runas";
    info.lpFile = executable.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    exceptions::check_last_error(ShellExecuteExW(&info), L"cannot run elevated process '%ls'", whole.c_str());
    if (!info.hProcess)
        return;
    const sysutil::unique_handle process(info.hProcess);
    // The elevated copy runs the whole request itself; its end is what is waited for.
    if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED)
        exceptions::raise_last_error("WaitForSingleObject");
    DWORD exit_code = 0;
    exceptions::check_last_error(GetExitCodeProcess(process.get(), &exit_code), "GetExitCodeProcess");
    exceptions::check_status(static_cast<std::int32_t>(exit_code), "elevated wsc_relay ended with error");
}

}  // namespace

elevation run_elevated(const command_line& command, const std::function<void()>& action) {
    if (admin_check()) {
        action();
        return elevation::ran_here;
    }
    // Also when the shell gave no process back: the copy was started and runs the request on its own.
    relaunch_elevated(command);
    return elevation::ran_in_copy;
}

void set_admin_check(admin_check_function check) {
    admin_check = check ? check : sysutil::RunningUnderAdminAccount;
}

}  // namespace ksn::wsc
