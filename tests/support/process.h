#pragma once
// Starting programs from a test and reading their full 32-bit exit codes.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace wsc_test {

// The folder of the running test executable, with a trailing backslash (build/bin).
std::wstring bin_folder();

struct process_result {
    DWORD exit_code;
    std::string output;  // standard output and standard error, merged
    DWORD process_id = 0;
};

// Starts `application` with exactly `command_line` as its command line (it is not quoted or prefixed),
// with extra environment variables, waits and returns its exit code and output.
process_result run_process(const std::wstring& application, const std::wstring& command_line,
                           const std::map<std::wstring, std::wstring>& environment = {},
                           DWORD timeout_ms = 60000);

// The same for a process of a user without administrator rights: its token is this process's with the
// Administrators group for deny only (every Wine process has an administrator's token otherwise).
process_result run_process_as_user(const std::wstring& application, const std::wstring& command_line,
                                   DWORD timeout_ms = 60000);

}  // namespace wsc_test
