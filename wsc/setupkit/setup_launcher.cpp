/*
 * Runs a product update as two setup runs in a row, with a companion process beside them.
 * run_setup_update wraps run_update, which reads the installation state, starts the companion from
 * the setup library, runs the installed setup program and, on exit code 0, has the state run the
 * program from the new directory. A library that cannot be loaded only costs the companion,
 * whereas a setup program that cannot be started makes the answer false. Errors are logged and
 * passed on to the caller.
 */
#include "setupkit/setup_launcher.h"

#include "framework/exceptions.h"
#include "framework/log.h"
#include "generic/command_line/command_line.h"
#include "setupkit/config_file_name.h"
#include "setupkit/ini_file.h"
#include "setupkit/run_and_wait.h"
#include "setupkit/setup_companion.h"
#include "setupkit/setup_state.h"
#include "sysutil/files.h"

#include <windows.h>

namespace ksn::setupkit {

namespace {

// Stops the companion when the update ends, by return or by an error.
class companion_scope {
public:
    companion_scope() = default;
    ~companion_scope() { stop_companion(companion); }
    companion_scope(const companion_scope&) = delete;
    companion_scope& operator=(const companion_scope&) = delete;

    setup_companion companion;
};

// The language of the companion's texts, as the main configuration file names it. That file chooses only
// this: one that cannot be decoded gives the user's default language, and the update goes on.
std::uint32_t companion_language(const std::wstring& data_folder) {
    const std::wstring config_path = sysutil::join_quoted_path(data_folder, config_file_name());
    try {
        return static_cast<std::uint32_t>(
            ReadIniInt(config_path, L"Languages", L"Engine", GetUserDefaultLangID()));
    } catch (const exceptions::error& failure) {
        log::write_exception(3, "wsc", failure, "setup update: the configuration file could not be read");
        return GetUserDefaultLangID();
    }
}

bool run_update(std::uint32_t& exit_code) {
    State state;
    command_line command;
    if (!state.init()) {
        log::write(4, "wsc", L"setup update: the installation or its setup.ini was not found");
        return false;
    }

    const std::uint32_t language = companion_language(state.data_folder);

    // Declared ahead of the start so that each later exit, the early returns and an error from
    // run_new_setup included, runs its destructor. That also happens when no companion was
    // started.
    companion_scope scope;
    if (const HMODULE library =
            LoadLibraryExW(state.setup_library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        start_companion(scope.companion, library, language);
        // The library is needed only for the start: stopping works from what the companion object
        // holds.
        FreeLibrary(library);
    } else {
        log::write(3, "wsc", L"setup update: setup library not loaded (%lu): no companion", GetLastError());
    }

    command.program = state.setup_program;
    command.option(L"setupop") = L"update_setup";
    command.option(L"wait");
    if (!run_and_wait(command.program, command.to_string(), &exit_code)) {
        log::write(4, "wsc", L"setup update: '%s' could not be started (%lu)", state.setup_program.c_str(),
                   GetLastError());
        return false;
    }
    log::write(1, "wsc", L"setup update: update_setup ended with %lu", static_cast<unsigned long>(exit_code));
    if (exit_code != 0)
        return true;

    command.clear();
    command.option(L"setupop") = L"update_vps_and_program";
    command.option(L"wait");
    // exit_code is 0 here. A separate variable keeps it at that when the second program cannot be
    // started, so the caller gets false with the first run's code.
    std::uint32_t second_exit_code = exit_code;
    if (!state.run_new_setup(command, &second_exit_code)) {
        log::write(4, "wsc", L"setup update: '%s' could not be started (%lu)",
                   state.new_setup_program.c_str(), GetLastError());
        return false;
    }
    exit_code = second_exit_code;
    log::write(1, "wsc", L"setup update: update_vps_and_program ended with %lu",
               static_cast<unsigned long>(exit_code));
    return true;
}

}  // namespace

bool run_setup_update(std::uint32_t* exit_code) {
    std::uint32_t code = 0;
    bool result = false;
    try {
        result = run_update(code);
    } catch (const std::exception& failure) {
        log::write_exception(4, "wsc", failure, "setup update failed");
        throw;
    }
    // Reached only without an error, so a caller's variable keeps its old value when the update
    // raises.
    if (exit_code)
        *exit_code = code;
    return result;
}

}  // namespace ksn::setupkit
