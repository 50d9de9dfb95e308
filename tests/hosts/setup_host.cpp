// Runs the product update as the AV action handler does (the setup program twice, the companion beside it)
// and prints the outcome: "run_setup_update: true, exit code 0". Exit code 0 when the setup could be run,
// 1 when it could not, 3 when an error was raised. Placed in the program folder it resolves the
// installation as the library does there; its log entries go to the data folder's log\wsc.log.
#include "branding/installation_info.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "setupkit/setup_launcher.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <typeinfo>

int wmain() {
    try {
        ksn::log::set_file(ksn::branding::GetDataFolder() + L"\\log\\wsc.log", 4194304, 0, 1);
    } catch (const std::exception& failure) {
        std::printf("log not set: %s\n", failure.what());
    }
    try {
        std::uint32_t exit_code = 0;
        const bool ran = ksn::setupkit::run_setup_update(&exit_code);
        std::printf("run_setup_update: %s, exit code %lu\n", ran ? "true" : "false",
                    static_cast<unsigned long>(exit_code));
        std::fflush(stdout);
        return ran ? 0 : 1;
    } catch (const ksn::exceptions::detail::base& failure) {
        std::printf("run_setup_update raised %s, code %ld: %s\n", typeid(failure).name(),
                    static_cast<long>(failure.code()), failure.what());
    } catch (const std::exception& failure) {
        std::printf("run_setup_update raised %s: %s\n", typeid(failure).name(), failure.what());
    }
    std::fflush(stdout);
    return 3;
}
