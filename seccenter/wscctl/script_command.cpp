// wscctl script ...: the Security Center's scripted behaviour, per method or per interface and method.
#include <windows.h>

#include "commands.h"
#include "common/journal.h"
#include "common/store.h"
#include "common/text.h"
#include "common/windows_products.h"
#include "output.h"
#include "request.h"

namespace seccenter {

namespace {

const wchar_t* windows_product_name(bool firewall) {
    return firewall ? L"Windows Firewall" : L"Windows Defender";
}

std::wstring windows_state_name(std::optional<std::uint32_t> state) {
    constexpr const wchar_t* names[] = {L"on", L"off", L"snoozed", L"expired", L"absent"};
    if (!state)
        return L"follows Windows";
    return *state < std::size(names) ? names[*state] : format(L"%lu", static_cast<unsigned long>(*state));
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
    // Only when turned off, so that the default output stays as it always was.
    if (!caller_check_enabled())
        text += L"Caller check: off (every caller is served)\n";
    for (const bool firewall : {false, true}) {
        const std::optional<DWORD> state =
            windows_product_script(firewall ? windows_firewall_key : windows_defender_key);
        if (state)
            text += format(L"%s: %s\n", windows_product_name(firewall), windows_state_name(*state).c_str());
    }
    text += rows.size() == 1 ? L"No scripts.\n" : table(rows);
    print(text);
}

}  // namespace

int script_command(const script_request& request) {
    using what = script_request::what;
    switch (request.action) {
        case what::show:
            show_scripts();
            return 0;
        case what::clear_all:
            clear_scripts();
            print(L"scripts cleared\n");
            return 0;
        case what::forget: {
            const std::size_t forgotten = forget_providers(request.kind, request.guid);
            const std::wstring what = request.guid.empty()
                                          ? std::wstring(kind_name(request.kind))
                                          : std::wstring(kind_name(request.kind)) + L" " + request.guid;
            try {
                journal_call(L"wscctl", L"forget", what, forgotten ? S_OK : 0x80070002);
            } catch (...) {
            }
            print(forgotten == 0   ? format(L"no %s provider was registered\n", what.c_str())
                  : forgotten == 1 ? format(L"%s registration forgotten\n", kind_name(request.kind))
                                   : format(L"%s registrations forgotten: %u\n", kind_name(request.kind),
                                            static_cast<unsigned>(forgotten)));
            return 0;
        }
        case what::windows: {
            const wchar_t* key = request.windows_firewall ? windows_firewall_key : windows_defender_key;
            set_windows_product_script(key, request.windows_state);
            print(format(L"%s: %s\n", windows_product_name(request.windows_firewall),
                         windows_state_name(request.windows_state).c_str()));
            return 0;
        }
        case what::enforced:
            set_default_product_enforced(request.enforced);
            print(format(L"IsDefaultProductEnforced answers: %s\n", request.enforced ? L"yes" : L"no"));
            return 0;
        case what::caller_check:
            set_caller_check_enabled(request.caller_check);
            print(request.caller_check ? L"Caller check: on\n"
                                       : L"Caller check: off (every caller is served)\n");
            return 0;
        default:
            break;
    }
    const std::wstring& target = request.target;
    script_entry entry = read_script(target);
    if (request.action == what::pending) {
        entry.pending = request.count;
    } else if (request.action == what::fail) {
        entry.fail_count = request.count;
        entry.fail_result = request.value;
    } else if (request.action == what::delay) {
        entry.delay_ms = request.value;
    } else {
        entry = {};
    }
    write_script(target, entry);
    print(format(L"%s: pending %lu, fail %lu with %s, delay %lu ms\n", target.c_str(), entry.pending,
                 entry.fail_count, format_hresult(static_cast<HRESULT>(entry.fail_result)).c_str(),
                 entry.delay_ms));
    return 0;
}

}  // namespace seccenter
