#pragma once
// wscctl's command line read into the request it names, before anything is done. Free of platform calls,
// so that any argument list can be tried natively; bad arguments raise usage_error with the text wscctl
// prints.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "commands.h"
#include "common/product_kind.h"

namespace seccenter {

struct help_request {};
struct status_request {
    bool json = false;
};
struct journal_request {
    bool json = false;
    bool clear = false;
};
struct script_request {
    enum class what { show, clear_all, forget, enforced, caller_check, windows, pending, fail, delay, clear };
    what action = what::show;
    product_kind kind = product_kind::av;  // forget
    std::wstring guid;                     // forget: one registration only ("{...}"), or every one
    bool windows_firewall = false;         // windows: Windows Firewall, else Windows Defender
    // windows: the product state (on 0, off 1, snoozed 2, expired 3) or 4, not listed; nothing: auto.
    std::optional<std::uint32_t> windows_state;
    bool enforced = false;     // enforced yes|no
    bool caller_check = true;  // caller-check on|off
    std::wstring target;       // the method or INTERFACE.METHOD, spelt as the server looks it up
    std::uint32_t count = 0;   // pending, fail
    std::uint32_t value = 0;   // fail: the HRESULT; delay: milliseconds
};
struct service_request {
    enum class what { stop, start, disable, enable, status };
    what action = what::status;
    bool demand = false;  // enable --demand
};
struct reset_request {};
struct act_request {
    product_kind kind = product_kind::av;
    const wchar_t* request = L"";  // enable, disable, update or launch
    bool wait = true;
    std::wstring guid;  // the registration to act for ("{...}"); empty: the kind's only one
};

using request = std::variant<help_request, status_request, journal_request, script_request, service_request,
                             reset_request, act_request>;

// The request of wscctl's arguments (those after the program name).
request read_request(const arguments& args);

}  // namespace seccenter
