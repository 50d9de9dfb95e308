// setupctl: the setup stand-ins' view and hand. Its commands, options and output are stable: tests and
// developers read them.
#include <windows.h>

#include "common/setup_journal.h"
#include "common/setup_scripts.h"
#include "common/text.h"
#include "standin_common/control_tool.h"
#include "standin_common/output.h"
#include "ksn/sysutil/scoped_handle.h"

namespace setup_standin {

namespace {

using seccenter::format;
using standin::arguments;
using standin::json_string;
using standin::print;
using standin::quoted;
using standin::same_word;
using standin::usage_error;

constexpr const wchar_t* usage_text =
    LR"(usage: setupctl COMMAND [ARGUMENTS]

Shows how the stand-in setup program (setupkit.exe) and its companion (sbr.exe) were run, and scripts how
the setup program answers.

  setupctl journal [--json | --clear]
      Every run, one a line:
      TIME PID setupkit COPY OPERATION wait=yes|no exit=CODE companions=IDS|- "COMMAND LINE"
      TIME PID sbr COPY launcher=PID "FIRST TEXT" "SECOND TEXT" "COMMAND LINE"
      COPY is the folder the program ran from (setup, New); OPERATION is the /setupop value ("-" for a
      run without one); companions are the companions running while the setup ran.
      --json prints the same as a JSON array; --clear empties it.
  setupctl script show
      The scripted operations: exit code and duration.
  setupctl script OPERATION exit CODE
      setupkit.exe exits with CODE (decimal, or 0x hexadecimal) for OPERATION.
  setupctl script OPERATION duration MS
      setupkit.exe takes MS milliseconds for OPERATION before it exits.
  setupctl script OPERATION clear | setupctl script clear
      Forget the script of OPERATION, or every script.
      OPERATION is a /setupop value (update_setup, update_vps_and_program, ...) or "bare" for a run
      without /setupop. An operation without a script exits with 0 at once.
  setupctl status
      The scripts, the number of setup runs and companion starts, and the companions still running.
  setupctl reset
      Forget every script, empty the journal and terminate the companions still running.
  setupctl help | --help | -h
      This text; --help or -h anywhere on the command line prints it and does nothing else.

Exit codes: 0 done, 1 the command failed, 2 bad arguments.
)";

// An index past the end gives empty text, so an entry with fewer fields than expected still
// prints.
std::wstring field(const journal_entry& entry, std::size_t index) {
    return index < entry.fields.size() ? entry.fields[index] : L"";
}

// The indexes follow the order in which each program passes its fields to journal_run. For sbr
// that is launcher, first text, second text, command line.
std::wstring entry_line(const journal_entry& e) {
    if (e.program == L"sbr") {
        return format(L"%s %lu sbr %s launcher=%s %s %s %s", e.time.c_str(), e.process_id, e.copy.c_str(),
                      field(e, 0).c_str(), quoted(field(e, 1).c_str()).c_str(),
                      quoted(field(e, 2).c_str()).c_str(), quoted(field(e, 3).c_str()).c_str());
    }
    // For setupkit the order is operation, wait, exit code, companions, command line. A change
    // there has to be made here and in entry_json too.
    return format(L"%s %lu %s %s %s wait=%s exit=%s companions=%s %s", e.time.c_str(), e.process_id,
                  e.program.c_str(), e.copy.c_str(), field(e, 0).c_str(), field(e, 1).c_str(),
                  field(e, 2).c_str(), field(e, 3).c_str(), quoted(field(e, 4).c_str()).c_str());
}

std::wstring entry_json(const journal_entry& e) {
    std::wstring text =
        format(L"{\"time\": %s, \"pid\": %lu, \"program\": %s, \"copy\": %s", json_string(e.time).c_str(),
               e.process_id, json_string(e.program).c_str(), json_string(e.copy).c_str());
    if (e.program == L"sbr") {
        text += format(L", \"launcher\": %s, \"first_text\": %s, \"second_text\": %s, \"command_line\": %s}",
                       field(e, 0).c_str(), json_string(field(e, 1)).c_str(),
                       json_string(field(e, 2)).c_str(), json_string(field(e, 3)).c_str());
    } else {
        // The companions are journaled as "12,34", which becomes [12,34] between the brackets; the
        // "-" for none becomes an empty array.
        const std::wstring companions = field(e, 3) == L"-" ? L"" : field(e, 3);
        text += format(
            L", \"operation\": %s, \"wait\": %s, \"exit_code\": %s, \"companions\": [%s], "
            L"\"command_line\": %s}",
            json_string(field(e, 0) == L"-" ? L"" : field(e, 0)).c_str(),
            field(e, 1) == L"yes" ? L"true" : L"false", field(e, 2).c_str(), companions.c_str(),
            json_string(field(e, 4)).c_str());
    }
    return text;
}

int journal_command(const arguments& args) {
    const auto [json, clear] = standin::read_journal_options(args);
    if (clear) {
        clear_journal();
        print(L"journal cleared\n");
        return 0;
    }
    const std::vector<journal_entry> entries = read_journal();
    std::wstring text;
    if (json) {
        std::vector<std::wstring> items;
        items.reserve(entries.size());
        for (const journal_entry& e : entries)
            items.push_back(entry_json(e));
        text = standin::json_array_lines(items);
    } else {
        for (const journal_entry& e : entries)
            text += entry_line(e) + L"\n";
    }
    print(text);
    return 0;
}

DWORD number_argument(const std::wstring& text, const wchar_t* what) {
    // Only an argument given as "" gets here; a left-out one fails the count check in
    // script_command.
    if (text.empty())
        throw usage_error(format(L"script: %s is missing", what));
    wchar_t* end = nullptr;
    // Needs a digit position after the prefix: "0x1F" is read as 31, while a lone "0x" is read as
    // decimal, stops at the x and is refused. Without the prefix the base is 10, so "010" is 10.
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    // wcstoull sets errno on overflow but does not reset it, so an old value would look like an
    // error.
    errno = 0;
    const unsigned long long value = wcstoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // Text left over, such as "12ms", is refused, and so is 4294967296, one more than a DWORD
    // holds. The sign needs its own test because wcstoull accepts one.
    if (*end != L'\0' || errno != 0 || value > 0xFFFFFFFFull || text[0] == L'-' || text[0] == L'+')
        throw usage_error(format(L"script: '%s' is not a %s", text.c_str(), what));
    return static_cast<DWORD>(value);
}

std::wstring scripts_table() {
    std::vector<std::vector<std::wstring>> rows{{L"operation", L"exit", L"duration_ms"}};
    for (const operation_script& s : read_scripts()) {
        rows.push_back({s.operation, s.has_exit_code ? std::to_wstring(s.exit_code) : L"-",
                        s.has_duration ? std::to_wstring(s.duration_ms) : L"-"});
    }
    if (rows.size() == 1)
        return L"no scripts: every operation exits with 0 at once\n";
    return standin::table(rows);
}

int script_command(const arguments& args) {
    if (args.empty())
        throw usage_error(L"script: an operation or show is missing");
    // "show" and "clear" are special only when they stand alone; with further arguments the first
    // word is taken as an operation.
    if (args.size() == 1 && same_word(args[0], L"show")) {
        print(scripts_table());
        return 0;
    }
    if (args.size() == 1 && same_word(args[0], L"clear")) {
        clear_scripts();
        print(L"scripts cleared\n");
        return 0;
    }
    const std::wstring& operation = args[0];
    // The operation names a registry key, where a backslash would lead to a deeper key.
    if (operation.empty() || operation.find_first_of(L"\\/:") != std::wstring::npos)
        throw usage_error(L"script: '" + operation + L"' is not an operation");
    if (args.size() == 2 && same_word(args[1], L"clear")) {
        clear_script(operation);
        print(L"script of " + operation + L" cleared\n");
        return 0;
    }
    if (args.size() == 3 && same_word(args[1], L"exit")) {
        // The number is parsed before anything is written, so a bad one leaves the script as it
        // was.
        const DWORD code = number_argument(args[2], L"exit code");
        write_exit_code(operation, code);
        print(format(L"%s exits with %lu\n", operation.c_str(), code));
        return 0;
    }
    if (args.size() == 3 && same_word(args[1], L"duration")) {
        const DWORD ms = number_argument(args[2], L"duration");
        write_duration(operation, ms);
        print(format(L"%s takes %lu ms\n", operation.c_str(), ms));
        return 0;
    }
    // Wrong argument counts end here too, such as an operation alone or "exit" without a code.
    throw usage_error(L"script: expected OPERATION exit CODE, OPERATION duration MS or OPERATION clear");
}

std::wstring joined(const std::vector<DWORD>& ids) {
    std::wstring text;
    for (const DWORD id : ids)
        text += (text.empty() ? L"" : L", ") + std::to_wstring(id);
    return text.empty() ? L"none" : text;
}

int status_command(const arguments& args) {
    if (!args.empty())
        throw usage_error(L"status: unknown argument '" + args[0] + L"'");
    std::size_t runs = 0, companions = 0;
    // The conditional picks the counter to raise; an entry not from sbr counts as a setup run.
    for (const journal_entry& e : read_journal())
        (e.program == L"sbr" ? companions : runs) += 1;
    print(L"scripts:\n" + scripts_table() +
          format(L"setup runs: %u\ncompanion starts: %u\ncompanions running: %s\n",
                 static_cast<unsigned>(runs), static_cast<unsigned>(companions),
                 joined(running_companions()).c_str()));
    return 0;
}

int reset_command(const arguments& args) {
    if (!args.empty())
        throw usage_error(L"reset: unknown argument '" + args[0] + L"'");
    // Companions go first: one journals its start, so one still starting could otherwise add a
    // line after the journal was emptied.
    for (const DWORD id : running_companions()) {
        const ksn::sysutil::unique_handle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
        // A companion that cannot be opened, for instance because it has ended since it was
        // listed, is skipped and the reset goes on.
        if (process)
            TerminateProcess(process.get(), 0);
    }
    // If the registry refuses, the exception leaves here with the companions already ended and the
    // journal not yet cleared.
    clear_scripts();
    clear_journal();
    print(L"reset\n");
    return 0;
}

int run(const arguments& args) {
    static constexpr standin::command commands[] = {
        {L"journal", journal_command},
        {L"script", script_command},
        {L"status", status_command},
        {L"reset", reset_command},
    };
    return standin::run_command(args, commands, usage_text);
}

}  // namespace

}  // namespace setup_standin

int wmain(int argc, wchar_t** argv) {
    return standin::control_tool_main(L"setupctl", setup_standin::usage_text, argc, argv, setup_standin::run);
}
