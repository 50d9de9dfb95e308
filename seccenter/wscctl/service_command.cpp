// wscctl service stop|start|disable|enable [--demand]|status and wscctl reset.
#include <windows.h>

#include "commands.h"
#include "common/journal.h"
#include "common/service_control.h"
#include "common/store.h"
#include "common/text.h"
#include "output.h"
#include "request.h"

namespace seccenter {

namespace {

constexpr DWORD service_timeout_ms = 30000;

void check(DWORD error, const wchar_t* what) {
    if (error != ERROR_SUCCESS)
        throw command_error(format(L"cannot %s wscsvc: error %lu", what, error));
}

void print_service() {
    DWORD start_type = 0;
    const std::wstring start =
        service_start_type(start_type) ? start_type_name(start_type) : L"not installed";
    print(format(L"wscsvc: %s (start %s)\n", service_state_name(service_state()), start.c_str()));
}

}  // namespace

int service_command(const service_request& request) {
    using what = service_request::what;
    switch (request.action) {
        case what::stop:
            check(stop_service(service_timeout_ms), L"stop");
            break;
        case what::start:
            check(start_service(service_timeout_ms), L"start");
            break;
        case what::disable:
            check(set_service_start_type(SERVICE_DISABLED), L"disable");
            break;
        case what::enable:
            check(set_service_start_type(request.demand ? SERVICE_DEMAND_START : SERVICE_AUTO_START),
                  L"enable");
            break;
        case what::status:
            break;
    }
    print_service();
    return 0;
}

int reset_command(const reset_request&) {
    reset_store();
    clear_journal();
    check(set_service_start_type(SERVICE_AUTO_START), L"enable");
    check(start_service(service_timeout_ms), L"start");
    print(L"Security Center reset: no providers, no scripts, empty journal\n");
    print_service();
    return 0;
}

}  // namespace seccenter
