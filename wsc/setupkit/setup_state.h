#pragma once
// What running the product's setup program needs: where the product is installed, where the setup
// program and its library are, and what the setup program last recorded in setup.ini.

#include "generic/command_line/command_line.h"
#include "setupkit/setup_info.h"

#include <cstdint>
#include <string>

namespace ksn::setupkit {

class State {
public:
    // Empty folders; a fresh GUID, and the installation's GUID from the persistent-storage key (or the
    // fresh one when the key has none). Errors of brand resolution propagate.
    State();
    virtual ~State() = default;

    // Finds the installation and reads setup.ini, running the setup program once without arguments when
    // the file cannot be read. False when the installation is not found or setup.ini stays unreadable.
    // A malformed part version raises (see read_setup_info).
    bool init();

    // The second run of an update: init again, then the setup program of the new directory with the
    // options of `command`. Answers whether it could be started.
    bool run_new_setup(command_line& command, std::uint32_t* exit_code);

    // The registered installation: the brand's locations in the default registry view, then in the 64-bit
    // view. Fills the folders; false when none is registered.
    bool find_installation();

    // Loads setup_info.ini_path into setup_info; false (setup_info unchanged) when it cannot be read.
    bool read_setup_ini();

    std::wstring program_folder;
    std::wstring data_folder;
    std::wstring setup_folder;
    std::wstring lumet_program_folder;
    std::wstring setup_library;
    std::wstring new_setup_library;
    std::wstring setup_program;
    std::wstring new_setup_program;
    struct setup_info setup_info;
};

}  // namespace ksn::setupkit
