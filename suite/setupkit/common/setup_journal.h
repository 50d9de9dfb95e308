#pragma once
// The setup stand-ins' journal: one line per run of setupkit.exe and per start of the companion sbr.exe,
// in C:\ProgramData\SetupStandIn\journal.log, appended under a named mutex by any process.
// Line format (UTF-8, tab-separated fields, tabs, line breaks and backslashes escaped as \t, \n, \r, \\):
// time, process id, program (setupkit or sbr), copy (the name of the folder holding the program), then
//   setupkit: operation ("-" without /setupop), wait (yes or no), exit code, the companions running
//             while it ran (process ids separated by ","; "-" for none), the whole command line;
//   sbr:      the launcher's process id, the first text, the second text, the whole command line.

#include <windows.h>

#include <string>
#include <vector>

namespace setup_standin {

struct journal_entry {
    std::wstring time;  // "2026-12-18T10:42:20.123Z"
    DWORD process_id = 0;
    std::wstring program;              // "setupkit" or "sbr"
    std::wstring copy;                 // "setup", "New", ...
    std::vector<std::wstring> fields;  // the program's own fields, in the order above
    std::wstring command_line() const { return fields.empty() ? std::wstring() : fields.back(); }
};

std::wstring standin_folder();  // C:\ProgramData\SetupStandIn
std::wstring journal_path();

// Appends a line of this process made now. Raises std::system_error when it cannot be written.
void journal_run(const std::wstring& program, const std::vector<std::wstring>& fields);
std::vector<journal_entry> read_journal();
void clear_journal();

// The name of the folder holding this process's image ("setup" for C:\...\setup\setupkit.exe).
std::wstring own_copy_name();
std::wstring own_folder();

// The ids of the running processes whose image is named sbr.exe, in ascending order.
std::vector<DWORD> running_companions();

}  // namespace setup_standin
