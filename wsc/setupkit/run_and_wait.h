#pragma once
// Starting the setup program so that it may take the foreground, and waiting for it.

#include <windows.h>

#include <cstdint>
#include <string>

namespace ksn::setupkit {

// Starts the program at the full path `program` with `command_line` (no inherited handles, the caller's
// environment and folder) suspended, lets it set the foreground window, and resumes it. The path goes to
// the system as the application name, so nothing of it is looked for again in the command line. With
// `exit_code` given, waits until it ends and stores its exit code. Answers whether it could be run: a
// child that cannot be resumed is ended (false, the last error that of the resume).
bool run_and_wait(const std::wstring& program, const std::wstring& command_line, std::uint32_t* exit_code);

namespace detail {
// run_and_wait with the call that resumes the child's thread given (ResumeThread's contract).
using resume_thread_function = DWORD(WINAPI*)(HANDLE thread);
bool run_and_wait(const std::wstring& program, const std::wstring& command_line, std::uint32_t* exit_code,
                  resume_thread_function resume);
}  // namespace detail

}  // namespace ksn::setupkit
