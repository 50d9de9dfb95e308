// suitectl: the view and hand of the suite's stand-ins (the engine control library brela4h.dll, the
// firewall library ksnData.dll and the product's user interface). Its commands, options and output are
// stable: tests and the demo read them.
#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <vector>

#include "common/text.h"
#include "standin_common/control_tool.h"
#include "standin_common/output.h"
#include "standin/journal.h"
#include "standin/state.h"

namespace {

using seccenter::format;
using standin::arguments;
using standin::json_string;
using standin::print;
using standin::same_word;
using standin::usage_error;

constexpr const wchar_t* usage_text =
    LR"(usage: suitectl COMMAND [ARGUMENTS]

Shows and steers the suite's stand-ins: the engine control library brela4h.dll, the firewall library
ksnData.dll and the product's user interface.

  suitectl status [--json]
      The engine's providers in list order with their states (stopped 0, running 1, paused 2) and the
      firewall's state (running, stopped). --json prints the same as one JSON object.
  suitectl journal [--json | --clear]
      Every call made to the stand-ins, one a line:
      TIME PID PROCESS COMPONENT.CALL(ARGUMENTS) = RESULT
      (COMPONENT brela4h, ksnData or the user interface's image name; load and unload of the libraries
      are journaled too). --json prints it as a JSON array; --clear empties it.
  suitectl script show
      The scripted answers.
  suitectl script CALL STATUS
      Answer STATUS (a decimal or 0x hexadecimal number; 0 ends the script) to every call of CALL
      instead of doing it. CALL: BrelaStart, BrelaStop, BrelaGetProviderInfoList, BrelaProviderResume,
      BrelaProviderStart, BrelaProviderStop, ksnGetFirewall, firewall.start (the firewall object's
      start operation).
  suitectl script CALL clear
      Forget the script of CALL.
  suitectl script BrelaGetProviderInfoList null
      Answer status 0 with a null list and a count of 0.
  suitectl script providers NAME=STATE [NAME=STATE ...]
      Replace the engine's providers, in this order (STATE: stopped, running, paused or a number).
  suitectl script firewall running|stopped
      Set the firewall's state.
  suitectl script clear
      Forget every scripted answer.
  suitectl reset
      The installed providers (FileSystemShield stopped, MailShield and WebShield running), the firewall
      stopped, no scripts, an empty journal.
  suitectl help | --help | -h
      This text; --help or -h anywhere on the command line prints it and does nothing else.

Exit codes: 0 done, 1 the command failed, 2 bad arguments.
)";

// Parses as unsigned so that error codes with the top bit set fit: 0x80070005 is accepted and
// becomes -2147024891 as a signed status. A leading minus is refused because wcstoul would accept
// it and wrap the number around.
std::int32_t status_number(const std::wstring& text) {
    wchar_t* end = nullptr;
    // wcstoul sets errno only on failure, so an older ERANGE would otherwise be taken for this
    // call's. It reports ERANGE above 0xFFFFFFFF, as unsigned long has 32 bits on Windows.
    errno = 0;
    const unsigned long value = std::wcstoul(text.c_str(), &end, 0);
    if (text.empty() || text[0] == L'-' || *end != L'\0' || errno == ERANGE)
        throw usage_error(L"script: a status must be a number, not '" + text + L"'");
    return static_cast<std::int32_t>(value);
}

int status_command(const arguments& args) {
    bool json = false;
    for (const std::wstring& arg : args) {
        if (arg != L"--json")
            throw usage_error(L"status: unknown argument '" + arg + L"'");
        json = true;
    }
    const std::vector<suite_standin::provider> providers = suite_standin::read_providers();
    const wchar_t* firewall = suite_standin::firewall_running() ? L"running" : L"stopped";
    if (json) {
        std::wstring text = L"{\"providers\": [";
        for (std::size_t i = 0; i < providers.size(); ++i) {
            text += format(L"%s{\"name\": %s, \"state\": %s, \"value\": %ld}", i ? L", " : L"",
                           json_string(providers[i].name).c_str(),
                           json_string(suite_standin::state_name(providers[i].state)).c_str(),
                           static_cast<long>(providers[i].state));
        }
        text += format(L"], \"firewall\": %s}\n", json_string(firewall).c_str());
        print(text);
        return 0;
    }
    std::vector<std::vector<std::wstring>> rows{{L"provider", L"state"}};
    for (const suite_standin::provider& p : providers)
        rows.push_back({p.name, format(L"%s (%ld)", suite_standin::state_name(p.state).c_str(),
                                       static_cast<long>(p.state))});
    print(standin::table(rows) + L"firewall  " + firewall + L"\n");
    return 0;
}

int journal_command(const arguments& args) {
    const auto [json, clear] = standin::read_journal_options(args);
    if (clear) {
        suite_standin::clear_journal();
        print(L"journal cleared\n");
        return 0;
    }
    const std::vector<suite_standin::journal_entry> entries = suite_standin::read_journal();
    std::wstring text;
    if (json) {
        std::vector<std::wstring> items;
        items.reserve(entries.size());
        for (const suite_standin::journal_entry& e : entries) {
            items.push_back(
                format(L"{\"time\": %s, \"pid\": %lu, \"process\": %s, \"component\": %s, \"call\": %s, "
                       L"\"arguments\": %s, \"result\": %s}",
                       json_string(e.time).c_str(), e.process_id, json_string(e.process).c_str(),
                       json_string(e.component).c_str(), json_string(e.call).c_str(),
                       json_string(e.arguments).c_str(), json_string(e.result).c_str()));
        }
        text = standin::json_array_lines(items);
    } else {
        for (const suite_standin::journal_entry& e : entries)
            text += format(L"%s %lu %s %s\n", e.time.c_str(), e.process_id, e.process.c_str(),
                           suite_standin::describe(e).c_str());
    }
    print(text);
    return 0;
}

// Collects the text first, so that "no scripts" appears only when neither a status nor the null
// list is set. The null list needs its own check because it is kept as a separate flag and not as
// a status.
void show_scripts() {
    std::wstring text;
    for (const auto& [call, status] : suite_standin::scripted_statuses())
        text += format(L"%s answers %ld\n", call.c_str(), static_cast<long>(status));
    if (suite_standin::null_list_scripted())
        text += L"BrelaGetProviderInfoList answers 0 with a null list\n";
    print(text.empty() ? L"no scripts\n" : text);
}

// Tries the fixed words first and takes anything else for the name of a call. A fixed word with
// the wrong number of arguments is not caught by its own branch: "script show x" falls through to
// the end and is reported as an unknown script.
int script_command(const arguments& args) {
    if (args.empty())
        throw usage_error(L"script: say what to script");
    const std::wstring& what = args[0];
    const arguments rest(args.begin() + 1, args.end());
    if (same_word(what, L"show") && rest.empty()) {
        show_scripts();
        return 0;
    }
    if (same_word(what, L"clear") && rest.empty()) {
        const suite_standin::state_lock lock;
        suite_standin::clear_scripts();
        print(L"scripts cleared\n");
        return 0;
    }
    if (same_word(what, L"providers")) {
        std::vector<suite_standin::provider> providers;
        for (const std::wstring& item : rest) {
            // The last equals sign separates, so a name may contain one: "A=B=1" gives name "A=B"
            // and state 1.
            const std::size_t equals = item.rfind(L'=');
            const auto state = equals == std::wstring::npos
                                   ? std::nullopt
                                   : suite_standin::state_from_name(item.substr(equals + 1));
            // Refuses a missing equals sign, an unreadable state and an empty name. As the list is
            // written only after the loop, one bad item leaves the stored providers untouched.
            if (!state || equals == 0)
                throw usage_error(L"script providers: say NAME=STATE, not '" + item + L"'");
            providers.push_back({item.substr(0, equals), *state});
        }
        // Taken after parsing, so that bad arguments are reported without waiting for another
        // process.
        const suite_standin::state_lock lock;
        suite_standin::write_providers(providers);
        print(format(L"%lu providers\n", static_cast<unsigned long>(providers.size())));
        return 0;
    }
    // A state other than the two words does not match here and ends as an unknown script. The
    // branch takes no lock, since it replaces a single value and reads nothing first.
    if (same_word(what, L"firewall") && rest.size() == 1 &&
        (same_word(rest[0], L"running") || same_word(rest[0], L"stopped"))) {
        suite_standin::set_firewall_running(same_word(rest[0], L"running"));
        print(format(L"firewall %s\n", same_word(rest[0], L"running") ? L"running" : L"stopped"));
        return 0;
    }
    // From here on call has the table's spelling, whatever letter case was typed, which the exact
    // comparisons below rely on.
    const std::wstring call = suite_standin::scriptable_call(what);
    if (call.empty() || rest.size() != 1)
        throw usage_error(L"script: unknown script '" + what + L"'");
    // Held to the end of the function, because BrelaGetProviderInfoList keeps its script in two
    // values that the branches below change together. An exception from status_number releases it
    // too.
    const suite_standin::state_lock lock;
    if (same_word(rest[0], L"clear")) {
        // A status of 0 deletes the stored value. For BrelaGetProviderInfoList the null-list flag
        // has to go as well, or the call would still count as scripted.
        suite_standin::set_scripted_status(call, 0);
        if (call == L"BrelaGetProviderInfoList")
            suite_standin::set_null_list(false);
        print(call + L" cleared\n");
        return 0;
    }
    // The word null is accepted for this call alone. With another call it reaches status_number
    // and is refused as not being a number. Removing the status first keeps an earlier one from
    // remaining beside the null list.
    if (call == L"BrelaGetProviderInfoList" && same_word(rest[0], L"null")) {
        suite_standin::set_scripted_status(call, 0);
        suite_standin::set_null_list(true);
        print(call + L" answers 0 with a null list\n");
        return 0;
    }
    // Throws before anything is written when the text is no number. The output shows the signed
    // value, so 0xFFFFFFFF is confirmed as -1.
    const std::int32_t status = status_number(rest[0]);
    suite_standin::set_scripted_status(call, status);
    print(format(L"%s answers %ld\n", call.c_str(), static_cast<long>(status)));
    return 0;
}

// The two steps lock separately: reset_state has released the lock before clear_journal takes it.
// If the first one throws, the journal is kept.
int reset_command(const arguments& args) {
    if (!args.empty())
        throw usage_error(L"reset takes no arguments");
    suite_standin::reset_state();
    suite_standin::clear_journal();
    print(L"stand-ins reset\n");
    return 0;
}

int run(const arguments& args) {
    static constexpr standin::command commands[] = {
        {L"status", status_command},
        {L"journal", journal_command},
        {L"script", script_command},
        {L"reset", reset_command},
    };
    return standin::run_command(args, commands, usage_text);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    return standin::control_tool_main(L"suitectl", usage_text, argc, argv, run);
}
