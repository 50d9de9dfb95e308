#pragma once
// What the Security Center ISV server does for each method, whichever interface it was called through.
// Every call: answers RPC_S_SERVER_UNAVAILABLE (as an HRESULT) while the wscsvc service is not running;
// Register, Unregister, UpdateStatus and the substatus calls then answer E_ACCESSDENIED to a caller that
// is not trusted (caller_check.h), journaled with the reason; then every call follows the script (delay,
// E_PENDING or failure answers), then does the work; it is journaled with its arguments and result. No
// exception leaves these functions. The calling product is the process's image (caller_check.h): each
// call acts on that product's own record of the interface's kind.

#include "wsc_isv.h"

#include "common/store.h"

namespace seccenter {

// The interface a call came through and the product kind it speaks for.
struct call_site {
    const wchar_t* interface_name;
    product_kind kind;
};

HRESULT register_call(const call_site& site, BSTR path, BSTR display_name, BOOL reserved1, BOOL reserved2);
HRESULT unregister_call(const call_site& site);
// The firewall's UpdateStatus carries no signature flag (signatures_up_to_date < 0).
HRESULT update_status_call(const call_site& site, DWORD state, int signatures_up_to_date);
HRESULT substatus_call(const call_site& site, const wchar_t* method, const wchar_t* value_name, DWORD value);
HRESULT make_default_product_request_call(const call_site& site);
HRESULT is_default_product_enforced_call(const call_site& site, BOOL* enforced);
// Slots 6 and 7, which the stand-in does not implement: journaled, answered E_NOTIMPL.
HRESULT offline_cleaning_call(const call_site& site, LPWSTR executable, LPWSTR command_line);
HRESULT near_expiration_call(const call_site& site, DWORD remaining_days);

}  // namespace seccenter
