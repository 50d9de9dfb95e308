// wscctl script ...: the Security Center's scripted behaviour, per method or per interface and method.
#include <windows.h>

#include <cwchar>

#include "commands.h"
#include "common/journal.h"
#include "common/store.h"
#include "common/text.h"
#include "output.h"

namespace seccenter {

namespace {

constexpr const wchar_t* interfaces[] = {L"IWscAVStatus",  L"IWscAVStatus3",   L"IWscAVStatus4",
                                         L"IWscASStatus",  L"IWscFWStatus",    L"IWbemLocator",
                                         L"IWbemServices", L"IWbemClassObject"};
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
    if (method_word.size() < 6 || method_word.back() != L')' ||
        !same_word(method_word.substr(0, 4), L"Put(") ||
        method_word.find_first_of(L"\\()", 4) != method_word.size() - 1)
        return {};
    return L"Put(" + method_word.substr(4);
}

// "UpdateStatus", "IWscASStatus.UpdateStatus" or "IWbemClassObject.Put(enabled)", spelt as the server looks
// it up.
std::wstring script_target(const std::wstring& word) {
    const std::size_t dot = word.find(L'.');
    const std::wstring method_word = dot == std::wstring::npos ? word : word.substr(dot + 1);
    const std::wstring put = property_put(method_word);
    const wchar_t* method = put.empty() ? canonical(method_word, methods) : put.c_str();
    if (!method || !*method)
        throw usage_error(L"script: unknown method in '" + word + L"'");
    if (dot == std::wstring::npos)
        return method;
    const wchar_t* interface_name = canonical(word.substr(0, dot), interfaces);
    if (!interface_name)
        throw usage_error(L"script: unknown interface in '" + word + L"'");
    return std::wstring(interface_name) + L"." + method;
}

DWORD number(const std::wstring& text, const wchar_t* what) {
    wchar_t* end = nullptr;
    errno = 0;
    const unsigned long value = std::wcstoul(text.c_str(), &end, 0);
    if (text.empty() || text[0] == L'-' || *end != L'\0' || errno == ERANGE)
        throw usage_error(format(L"script: %s must be a number, not '%s'", what, text.c_str()));
    return static_cast<DWORD>(value);
}

// An HRESULT: hexadecimal (0x80004005) or decimal, negative decimals included (-2147467259).
DWORD hresult(const std::wstring& text) {
    if (!text.empty() && text[0] == L'-') {
        wchar_t* end = nullptr;
        errno = 0;
        const long value = std::wcstol(text.c_str(), &end, 10);
        if (*end != L'\0' || errno == ERANGE)
            throw usage_error(L"script: bad HRESULT '" + text + L"'");
        return static_cast<DWORD>(value);
    }
    return number(text, L"the HRESULT");
}

void show_scripts() {
    std::vector<std::vector<std::wstring>> rows{
        {L"Target", L"Pending", L"Fail", L"Fail result", L"Delay ms"}};
    for (const auto& [target, entry] : read_scripts()) {
        rows.push_back({target, format(L"%lu", entry.pending), format(L"%lu", entry.fail_count),
                        format_hresult(static_cast<HRESULT>(entry.fail_result)),
                        format(L"%lu", entry.delay_ms)});
    }
    std::wstring text =
        format(L"IsDefaultProductEnforced answers: %s\n", default_product_enforced() ? L"yes" : L"no");
    text += rows.size() == 1 ? L"No scripts.\n" : table(rows);
    print(text);
}

void expect_count(const arguments& args, std::size_t count) {
    if (args.size() != count)
        throw usage_error(L"script: wrong number of arguments for '" + args[1] + L"'");
}

}  // namespace

int script_command(const arguments& args) {
    if (args.empty())
        throw usage_error(L"script: what to script is missing");
    const std::wstring& first = args[0];
    if (same_word(first, L"show") && args.size() == 1) {
        show_scripts();
        return 0;
    }
    if (same_word(first, L"clear") && args.size() == 1) {
        clear_scripts();
        print(L"scripts cleared\n");
        return 0;
    }
    if (same_word(first, L"forget")) {
        const auto kind = args.size() == 2 ? kind_from_name(args[1]) : std::nullopt;
        if (!kind)
            throw usage_error(L"script forget: name av, as or fw");
        const bool forgotten = unregister_provider(*kind);
        try {
            journal_call(L"wscctl", L"forget", kind_name(*kind), forgotten ? S_OK : 0x80070002);
        } catch (...) {
        }
        print(forgotten ? format(L"%s registration forgotten\n", kind_name(*kind))
                        : format(L"no %s provider was registered\n", kind_name(*kind)));
        return 0;
    }
    if (same_word(first, L"enforced")) {
        if (args.size() != 2 || !(same_word(args[1], L"yes") || same_word(args[1], L"no")))
            throw usage_error(L"script enforced: say yes or no");
        set_default_product_enforced(same_word(args[1], L"yes"));
        print(format(L"IsDefaultProductEnforced answers: %s\n", same_word(args[1], L"yes") ? L"yes" : L"no"));
        return 0;
    }
    if (args.size() < 2)
        throw usage_error(L"script: say what " + first + L" should do");
    const std::wstring target = script_target(first);
    const std::wstring& action = args[1];
    script_entry entry = read_script(target);
    if (same_word(action, L"pending")) {
        expect_count(args, 3);
        entry.pending = number(args[2], L"the count");
    } else if (same_word(action, L"fail")) {
        expect_count(args, 4);
        entry.fail_count = number(args[2], L"the count");
        entry.fail_result = hresult(args[3]);
    } else if (same_word(action, L"delay")) {
        expect_count(args, 3);
        entry.delay_ms = number(args[2], L"the delay");
    } else if (same_word(action, L"clear")) {
        expect_count(args, 2);
        entry = {};
    } else {
        throw usage_error(L"script: unknown action '" + action + L"'");
    }
    write_script(target, entry);
    print(format(L"%s: pending %lu, fail %lu with %s, delay %lu ms\n", target.c_str(), entry.pending,
                 entry.fail_count, format_hresult(static_cast<HRESULT>(entry.fail_result)).c_str(),
                 entry.delay_ms));
    return 0;
}

}  // namespace seccenter
