// suitectl: the view and hand of the suite's stand-ins (the engine control library brela4h.dll, the
// firewall library ksnData.dll and the product's user interface). Its commands, options and output are
// stable: tests and the demo read them.
#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "output.h"
#include "standin/journal.h"
#include "standin/state.h"

namespace {

using seccenter::format;
using seccenter::json_string;
using seccenter::print;
using seccenter::print_error;
using arguments = std::vector<std::wstring>;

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
  suitectl help
      This text.

Exit codes: 0 done, 1 the command failed, 2 bad arguments.
)";

// Carries the message as wide text because runtime_error holds only narrow text. what() is just
// "usage", so handlers have to use message().
class usage_error : public std::runtime_error {
public:
    explicit usage_error(std::wstring message) : std::runtime_error("usage"), message_(std::move(message)) {}
    const std::wstring& message() const { return message_; }

private:
    std::wstring message_;
};

// Compares ordinally and without regard to letter case, so the result does not depend on the
// user's locale.
bool same_word(const std::wstring& a, const wchar_t* b) {
    return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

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

// Checks the arguments before reading any state. Options are matched in exact case, unlike command
// words.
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
        // Gives each state twice, as a name and as a number. A state without a name shows its
        // number in both: 7 becomes "state": "7" and "value": 7.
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
    // The first row holds the column headings. The firewall is no provider and gets its own line
    // below the table.
    std::vector<std::vector<std::wstring>> rows{{L"provider", L"state"}};
    for (const suite_standin::provider& p : providers)
        rows.push_back({p.name, format(L"%s (%ld)", suite_standin::state_name(p.state).c_str(),
                                       static_cast<long>(p.state))});
    print(seccenter::table(rows) + L"firewall  " + firewall + L"\n");
    return 0;
}

// Without options it prints one line per entry, oldest first, in the order of the file.
int journal_command(const arguments& args) {
    bool json = false, clear = false;
    for (const std::wstring& arg : args) {
        if (arg == L"--json")
            json = true;
        else if (arg == L"--clear")
            clear = true;
        else
            throw usage_error(L"journal: unknown argument '" + arg + L"'");
    }
    // Tested after the loop, so the two options are refused together in either order.
    if (clear && json)
        throw usage_error(L"journal: --clear and --json do not go together");
    if (clear) {
        suite_standin::clear_journal();
        print(L"journal cleared\n");
        return 0;
    }
    const std::vector<suite_standin::journal_entry> entries = suite_standin::read_journal();
    std::wstring text;
    if (json) {
        text = L"[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const suite_standin::journal_entry& e = entries[i];
            // The separator goes in front of each object but the first, which avoids a trailing
            // comma and puts each object on its own line.
            text += i ? L",\n  {" : L"\n  {";
            text += format(
                L"\"time\": %s, \"pid\": %lu, \"process\": %s, \"component\": %s, \"call\": %s, "
                L"\"arguments\": %s, \"result\": %s}",
                json_string(e.time).c_str(), e.process_id, json_string(e.process).c_str(),
                json_string(e.component).c_str(), json_string(e.call).c_str(),
                json_string(e.arguments).c_str(), json_string(e.result).c_str());
        }
        // An empty journal prints as "[]" on one line. Otherwise the closing bracket gets a line
        // of its own.
        text += entries.empty() ? L"]\n" : L"\n]\n";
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

// Strips the command word, so each command sees only its own arguments. The command's return value
// becomes the exit code.
int run(const arguments& args) {
    if (args.empty())
        throw usage_error(L"a command is missing");
    const std::wstring& command = args[0];
    const arguments rest(args.begin() + 1, args.end());
    if (same_word(command, L"status"))
        return status_command(rest);
    if (same_word(command, L"journal"))
        return journal_command(rest);
    if (same_word(command, L"script"))
        return script_command(rest);
    if (same_word(command, L"reset"))
        return reset_command(rest);
    // Help goes to the normal output and succeeds, whereas the same text after a usage error goes
    // through print_error with exit code 2. With further arguments help counts as an unknown
    // command.
    if ((same_word(command, L"help") || command == L"--help" || command == L"/?") && rest.empty()) {
        print(usage_text);
        return 0;
    }
    throw usage_error(L"unknown command '" + command + L"'");
}

}  // namespace

// Last stop for exceptions, so that a failure ends in a message and an exit code instead of a
// terminated process. The first argument is the program's own name and is skipped.
int wmain(int argc, wchar_t** argv) {
    try {
        return run(arguments(argv + 1, argv + argc));
    } catch (const usage_error& e) {
        print_error(L"suitectl: " + e.message() + L"\n\n" + usage_text);
        return 2;
    } catch (const std::system_error& e) {
        // Prints the name of the failed function with its error number. A state lock that stays
        // busy for 30 seconds shows up here as WaitForSingleObject with error 258, the value of
        // WAIT_TIMEOUT.
        print_error(
            format(L"suitectl: %s: error %d\n", seccenter::from_utf8(e.what()).c_str(), e.code().value()));
        return 1;
    } catch (const std::bad_alloc&) {
        print_error(L"suitectl: out of memory\n");
        return 1;
    } catch (...) {
        print_error(L"suitectl: unexpected failure\n");
        return 1;
    }
}
