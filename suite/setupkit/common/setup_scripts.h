#pragma once
// How setupkit.exe answers, per operation: its exit code and how long it takes. Kept under
// HKLM\Software\SetupStandIn\Scripts\<operation> (values ExitCode and DurationMs, both REG_DWORD); the run
// without /setupop is the operation "bare". An operation without a script exits with 0 at once.

#include <windows.h>

#include <string>
#include <vector>

namespace setup_standin {

struct operation_script {
    std::wstring operation;
    bool has_exit_code = false;
    DWORD exit_code = 0;
    bool has_duration = false;
    DWORD duration_ms = 0;
};

operation_script read_script(const std::wstring& operation);
std::vector<operation_script> read_scripts();
// Raise std::system_error when the registry refuses.
void write_exit_code(const std::wstring& operation, DWORD exit_code);
void write_duration(const std::wstring& operation, DWORD duration_ms);
void clear_script(const std::wstring& operation);
void clear_scripts();

}  // namespace setup_standin
