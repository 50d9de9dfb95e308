#pragma once
// Starting the setup program so that it may take the foreground, and waiting for it.

#include <cstdint>
#include <string>

namespace ksn::setupkit {

// Starts `command_line` (no inherited handles, the caller's environment and folder) suspended, lets it
// set the foreground window, and resumes it. With `exit_code` given, waits until it ends and stores its
// exit code. Answers whether it could be started.
bool run_and_wait(const std::wstring& command_line, std::uint32_t* exit_code);

}  // namespace ksn::setupkit
