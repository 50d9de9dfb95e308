// A relay built with the library inside, for the elevated relaunch on a system where every process is an
// administrator. Copied into the program folder by the tests.
//   actions_host.exe --not-admin TEXT   runs TEXT as the relay would, with the administrator check
//                                       answering no: requests that need rights relaunch this host
//   actions_host.exe --relaunch TEXT    only the relaunch of TEXT's options, with the check answering no
//   actions_host.exe OPTIONS...         the relay: runs its own command line (what a relaunch starts)
// The first two stand in for the installed relay under the host's own name; with "--as-copy" before them
// they do not, as a relay copied elsewhere or renamed would not.
// Prints "host pid N", and "error CODE: MESSAGE" for a failed relaunch; exits with the run's code.
#include "actions/elevated_relaunch.h"
#include "branding/installed_relay.h"
#include "entry/run.h"
#include "framework/exceptions.h"
#include "generic/command_line/command_line.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

bool never_admin() {
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::printf("host pid %lu\n", GetCurrentProcessId());
    if (argc > 1 && std::wcscmp(argv[1], L"--as-copy") == 0) {
        --argc;
        ++argv;
    } else {
        ksn::branding::SetInstalledRelayName(L"actions_host.exe");
    }
    if (argc == 3 && std::wcscmp(argv[1], L"--not-admin") == 0) {
        ksn::wsc::set_admin_check(never_admin);
        return ksn::entry::run(argv[2]);
    }
    if (argc == 3 && std::wcscmp(argv[1], L"--relaunch") == 0) {
        ksn::wsc::set_admin_check(never_admin);
        try {
            if (ksn::wsc::run_elevated(ksn::command_line(argv[2]), [] {
                    std::printf("action ran in this process\n");
                }) == ksn::wsc::elevation::ran_in_copy)
                std::printf("relaunch succeeded\n");
            return 0;
        } catch (const ksn::exceptions::detail::base& failure) {
            std::printf("error %d: %s\n", static_cast<int>(failure.code()), failure.what());
            return failure.code();
        }
    }
    return ksn::entry::run(GetCommandLineW());
}
