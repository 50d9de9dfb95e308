#pragma once
// The companion program the setup library carries: written beside the library and run while the setup
// program works, ended and removed afterwards.

#include "sysutil/process_launcher.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ksn::setupkit {

struct setup_companion {
    std::wstring companion_path;             // the written program; empty when none was written
    std::uint32_t saved_shutdown_level = 0;  // 0 when the shutdown parameters were not changed
    std::uint32_t saved_shutdown_flags = 0;
    std::vector<sysutil::started_process> companion_processes;
};

// Writes the library's companion program (resource 54870 of type "FILE") as sbr.exe beside the library
// and starts it with this process's id and the library's texts 10106 and 10108 in `language`: in every
// user session when this process runs as a service account, else hidden, with this process's shutdown
// level lowered so that the companion is asked to end first. A library without "LoadSetupString" gets no
// companion. Failures end the attempt silently (a program file written only in part is deleted); what was
// done stays in `companion` for stop_companion.
void start_companion(setup_companion& companion, HMODULE library, std::uint32_t language) noexcept;

namespace detail {
// start_companion with the call that writes the program file given (set_file_content's contract).
using file_writer = void (*)(const std::wstring& path, const void* bytes, std::size_t count);
void start_companion(setup_companion& companion, HMODULE library, std::uint32_t language,
                     file_writer write) noexcept;
}  // namespace detail

// Terminates the companion processes through their handles (in ascending id order; an entry without a
// process handle is skipped), releases them, deletes the program file (or has it deleted
// at the next restart when it is still in use) and restores the shutdown parameters. Raises nothing.
void stop_companion(setup_companion& companion) noexcept;

}  // namespace ksn::setupkit
