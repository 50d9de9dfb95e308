#pragma once
// Vexdump32.exe's exit codes. The crash guard passes any non-zero one back as its dump result and falls
// back to writing the dump in process; they stay clear of the crash guard's own results (0 to 12).

namespace dumper {

constexpr int exit_done = 0;
constexpr int exit_bad_arguments = 20;         // the command line is missing, malformed or incomplete
constexpr int exit_process_not_found = 21;     // no process with the id, or it cannot be opened
constexpr int exit_exception_unreadable = 22;  // the exception pointers cannot be read from the process
constexpr int exit_file_not_created = 23;      // the dump file cannot be created (exists already, or its
                                               // folder is refused: a link, not the product's)
constexpr int exit_dump_failed = 24;           // MiniDumpWriteDump failed; the file is removed

}  // namespace dumper
