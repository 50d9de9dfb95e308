#include "request.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <iterator>

namespace seccenter {

namespace {

// The spelling here is the one written into a target, so it must match what the server looks up,
// including case.
constexpr const wchar_t* interfaces[] = {L"IWscAVStatus",  L"IWscAVStatus3",   L"IWscAVStatus4",
                                         L"IWscASStatus",  L"IWscFWStatus",    L"IWbemLocator",
                                         L"IWbemServices", L"IWbemClassObject"};
// Put stands here for the Put of all properties; the form with a property in parentheses is
// recognised by property_put instead.
constexpr const wchar_t* methods[] = {L"Register",
                                      L"Unregister",
                                      L"UpdateStatus",
                                      L"InitiateOfflineCleaning",
                                      L"NotifyUserForNearExpiration",
                                      L"MakeDefaultProductRequest",
                                      L"IsDefaultProductEnforced",
                                      L"UpdateScanSubstatus",
                                      L"UpdateSettingsSubstatus",
                                      L"UpdateProtectionUpdateSubstatus",
                                      L"ConnectServer",
                                      L"GetObject",
                                      L"PutInstance",
                                      L"DeleteInstance",
                                      L"SpawnInstance",
                                      L"Put"};

// The array size is deduced, so a table can grow without a count to update. The result points into
// the table, not into word, and is null when nothing matches.
template <std::size_t n>
const wchar_t* canonical(const std::wstring& word, const wchar_t* const (&names)[n]) {
    for (const wchar_t* name : names) {
        if (same_word(word, name))
            return name;
    }
    return nullptr;
}

// A Put of one property: "Put(enabled)" after the optional interface; the property as given.
std::wstring property_put(const std::wstring& method_word) {
    // Six characters are the four of "Put(", a property of at least one and the closing
    // parenthesis, so "Put()" is refused. The first backslash or parenthesis after the opening one
    // must be the last character: in "Put(enabled)" it is found at 11 of 12, while in "Put(a(b)"
    // it is found at 5 and the word is refused.
    if (method_word.size() < 6 || method_word.back() != L')' ||
        !same_word(method_word.substr(0, 4), L"Put(") ||
        method_word.find_first_of(L"\\()", 4) != method_word.size() - 1)
        return {};
    // Only the prefix is normalised: "put(Enabled)" becomes "Put(Enabled)".
    return L"Put(" + method_word.substr(4);
}

// "UpdateStatus", "IWscASStatus.UpdateStatus" or "IWbemClassObject.Put(enabled)", spelt as the server looks
// it up.
std::wstring script_target(const std::wstring& word) {
    const std::size_t dot = word.find(L'.');
    const std::wstring method_word = dot == std::wstring::npos ? word : word.substr(dot + 1);
    const std::wstring put = property_put(method_word);
    // For a property Put this points into the local string put, which therefore has to live until
    // the target has been built.
    const wchar_t* method = put.empty() ? canonical(method_word, methods) : put.c_str();
    if (!method || !*method)
        throw usage_error(L"script: unknown method in '" + word + L"'");
    if (dot == std::wstring::npos)
        return method;
    const wchar_t* interface_name = canonical(word.substr(0, dot), interfaces);
    if (!interface_name)
        throw usage_error(L"script: unknown interface in '" + word + L"'");
    // "iwscasstatus.updatestatus" comes out as "IWscASStatus.UpdateStatus".
    return std::wstring(interface_name) + L"." + method;
}

// The position is checked first, so an empty text or a lone minus sign gives false.
bool starts_with_digit(const std::wstring& text, std::size_t at) {
    return at < text.size() && text[at] >= L'0' && text[at] <= L'9';
}

// A 32-bit count: decimal, 0x hexadecimal or 0 octal, digits only (no sign, no leading blanks).
std::uint32_t number(const std::wstring& text, const wchar_t* what) {
    // Only builds the exception; the callers throw it, so both checks share one message.
    const auto bad = [&] {
        return usage_error(L"script: " + std::wstring(what) + L" must be a number, not '" + text + L"'");
    };
    // wcstoull itself would skip blanks and accept a sign, turning "-1" into a huge value, so the
    // first character is checked beforehand.
    if (!starts_with_digit(text, 0))
        throw bad();
    wchar_t* end = nullptr;
    // wcstoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // look like a failure.
    errno = 0;
    // Base 0 takes the base from the prefix: "16", "0x10" and "020" all give 16.
    const unsigned long long value = std::wcstoull(text.c_str(), &end, 0);
    // The end test refuses trailing characters, as in "12x", and also "08", where octal reading
    // stops at the 8. The largest value accepted is 4294967295.
    if (end != text.c_str() + text.size() || errno == ERANGE || value > UINT32_MAX)
        throw bad();
    return static_cast<std::uint32_t>(value);
}

// An HRESULT: hexadecimal (0x80004005) or decimal, negative decimals included (-2147467259).
std::uint32_t hresult(const std::wstring& text) {
    if (!text.empty() && text[0] == L'-') {
        const auto bad = [&] { return usage_error(L"script: bad HRESULT '" + text + L"'"); };
        if (!starts_with_digit(text, 1))
            throw bad();
        wchar_t* end = nullptr;
        errno = 0;
        // Only a lower bound is needed, as a minus sign followed by digits cannot give a positive
        // value. The smallest accepted is -2147483648.
        const long long value = std::wcstoll(text.c_str(), &end, 10);
        if (end != text.c_str() + text.size() || errno == ERANGE || value < INT32_MIN)
            throw bad();
        // Keeps the bit pattern: -2147467259 becomes 0x80004005.
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    }
    return number(text, L"the HRESULT");
}

// "{...}" as an instance GUID is written: 38 characters in braces.
std::wstring instance_guid_word(const std::wstring& word, const wchar_t* command) {
    if (word.size() != 38 || word.front() != L'{' || word.back() != L'}')
        throw usage_error(std::wstring(command) + L": --guid takes an instance GUID, {XXXXXXXX-XXXX-...}");
    return word;
}

// Takes "--guid GUID" out of the arguments; the GUID, or empty when not given.
std::wstring take_guid(arguments& words, const wchar_t* command) {
    std::wstring guid;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != L"--guid")
            continue;
        if (i + 1 == words.size() || !guid.empty())
            throw usage_error(std::wstring(command) + L": --guid takes one instance GUID");
        guid = instance_guid_word(words[i + 1], command);
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                    words.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        --i;
    }
    return guid;
}

// Needs at least two arguments, because the message quotes args[1]; read_script makes sure of that
// before calling. The count includes the target and the action, so "UpdateStatus pending 2" is 3.
void expect_count(const arguments& args, std::size_t count) {
    if (args.size() != count)
        throw usage_error(L"script: wrong number of arguments for '" + args[1] + L"'");
}

status_request read_status(const arguments& args) {
    status_request r;
    for (const std::wstring& arg : args) {
        if (arg == L"--json")
            r.json = true;
        else
            throw usage_error(L"status: unknown argument '" + arg + L"'");
    }
    return r;
}

journal_request read_journal(const arguments& args) {
    journal_request r;
    for (const std::wstring& arg : args) {
        if (arg == L"--json")
            r.json = true;
        else if (arg == L"--clear")
            r.clear = true;
        else
            throw usage_error(L"journal: unknown argument '" + arg + L"'");
    }
    // Tested after the loop, so the pair is refused in either order.
    if (r.clear && r.json)
        throw usage_error(L"journal: --clear and --json do not go together");
    return r;
}

script_request read_script(const arguments& args) {
    using what = script_request::what;
    if (args.empty())
        throw usage_error(L"script: what to script is missing");
    script_request r;
    const std::wstring& first = args[0];
    if (same_word(first, L"show") && args.size() == 1) {
        r.action = what::show;
        return r;
    }
    if (same_word(first, L"clear") && args.size() == 1) {
        r.action = what::clear_all;
        return r;
    }
    if (same_word(first, L"forget")) {
        arguments words(args.begin() + 1, args.end());
        r.guid = take_guid(words, L"script forget");
        const auto kind = words.size() == 1 ? kind_from_name(words[0]) : std::nullopt;
        if (!kind)
            throw usage_error(L"script forget: name av, as or fw");
        r.action = what::forget;
        r.kind = *kind;
        return r;
    }
    if (same_word(first, L"windows")) {
        constexpr const wchar_t* states[] = {L"on", L"off", L"snoozed", L"expired", L"absent"};
        if (args.size() != 3)
            throw usage_error(L"script windows: name defender or firewall and a state");
        if (same_word(args[1], L"firewall"))
            r.windows_firewall = true;
        else if (!same_word(args[1], L"defender"))
            throw usage_error(L"script windows: name defender or firewall");
        if (!same_word(args[2], L"auto")) {
            for (std::uint32_t state = 0; state < std::size(states); ++state) {
                if (same_word(args[2], states[state]))
                    r.windows_state = state;
            }
            if (!r.windows_state)
                throw usage_error(L"script windows: say on, off, snoozed, expired, absent or auto");
        }
        r.action = what::windows;
        return r;
    }
    if (same_word(first, L"enforced")) {
        if (args.size() != 2 || !(same_word(args[1], L"yes") || same_word(args[1], L"no")))
            throw usage_error(L"script enforced: say yes or no");
        r.action = what::enforced;
        r.enforced = same_word(args[1], L"yes");
        return r;
    }
    if (same_word(first, L"caller-check")) {
        if (args.size() != 2 || !(same_word(args[1], L"on") || same_word(args[1], L"off")))
            throw usage_error(L"script caller-check: say on or off");
        r.action = what::caller_check;
        r.caller_check = same_word(args[1], L"on");
        return r;
    }
    if (args.size() < 2)
        throw usage_error(L"script: say what " + first + L" should do");
    r.target = script_target(first);
    const std::wstring& action = args[1];
    if (same_word(action, L"pending")) {
        expect_count(args, 3);
        r.action = what::pending;
        r.count = number(args[2], L"the count");
    } else if (same_word(action, L"fail")) {
        expect_count(args, 4);
        r.action = what::fail;
        r.count = number(args[2], L"the count");
        r.value = hresult(args[3]);
    } else if (same_word(action, L"delay")) {
        expect_count(args, 3);
        r.action = what::delay;
        r.value = number(args[2], L"the delay");
    } else if (same_word(action, L"clear")) {
        expect_count(args, 2);
        r.action = what::clear;
    } else {
        throw usage_error(L"script: unknown action '" + action + L"'");
    }
    return r;
}

service_request read_service(const arguments& args) {
    using what = service_request::what;
    service_request r;
    // The option is accepted only as the second word after enable. For "stop --demand" this stays
    // false, and the size of 2 then raises the usage error below.
    r.demand = args.size() == 2 && same_word(args[0], L"enable") && args[1] == L"--demand";
    if (args.size() != 1 && !r.demand)
        throw usage_error(L"service: say stop, start, disable, enable [--demand] or status");
    // The size test above guarantees that there is a first argument.
    const std::wstring& action = args[0];
    if (same_word(action, L"stop"))
        r.action = what::stop;
    else if (same_word(action, L"start"))
        r.action = what::start;
    else if (same_word(action, L"disable"))
        r.action = what::disable;
    else if (same_word(action, L"enable"))
        r.action = what::enable;
    else if (same_word(action, L"status"))
        r.action = what::status;
    else
        throw usage_error(L"service: unknown action '" + action + L"'");
    return r;
}

act_request read_act(const arguments& args) {
    constexpr const wchar_t* requests[] = {L"enable", L"disable", L"update", L"launch"};
    act_request r;
    arguments words;
    for (const std::wstring& arg : args) {
        if (arg == L"--no-wait")
            r.wait = false;
        else
            words.push_back(arg);
    }
    r.guid = take_guid(words, L"act");
    const auto named = words.size() == 2 ? kind_from_name(words[0]) : std::nullopt;
    const wchar_t* request = nullptr;
    for (const wchar_t* known : requests) {
        if (words.size() == 2 && same_word(words[1], known))
            request = known;
    }
    if (!named || !request)
        throw usage_error(L"act: say av, as or fw and enable, disable, update or launch");
    r.kind = *named;
    r.request = request;
    return r;
}

}  // namespace

// The returned type carries the choice of command: run in main.cpp visits it to find the function
// to call.
request read_request(const arguments& args) {
    if (args.empty())
        throw usage_error(L"a command is missing");
    const std::wstring& command = args[0];
    // Drops the command word, so index 0 in each reader is the first argument after it.
    const arguments rest(args.begin() + 1, args.end());
    if (same_word(command, L"status"))
        return read_status(rest);
    if (same_word(command, L"journal"))
        return read_journal(rest);
    if (same_word(command, L"script"))
        return read_script(rest);
    if (same_word(command, L"service"))
        return read_service(rest);
    if (same_word(command, L"reset")) {
        if (!rest.empty())
            throw usage_error(L"reset takes no arguments");
        return reset_request{};
    }
    if (same_word(command, L"act"))
        return read_act(rest);
    // Help with further words is not taken as help; it falls through to the unknown command error.
    if ((same_word(command, L"help") || command == L"--help" || command == L"/?") && rest.empty())
        return help_request{};
    throw usage_error(L"unknown command '" + command + L"'");
}

}  // namespace seccenter
