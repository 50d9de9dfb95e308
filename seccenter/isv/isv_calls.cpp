#include "isv_calls.h"

#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "caller_check.h"
#include "common/journal.h"
#include "common/service_control.h"
#include "common/text.h"

namespace seccenter {

namespace {

constexpr HRESULT not_registered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);          // 0x80070002
constexpr HRESULT server_unavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);  // 0x800706BA
// What a caller Security Center does not trust is told. The exact code of a real refusal is not documented:
// access denied is this stand-in's assumption.
constexpr HRESULT access_denied = E_ACCESSDENIED;  // 0x80070005

// Whether Security Center checks the caller of a method: the registration and the reports of state.
enum class caller { checked, any };

HRESULT answer(const call_site& site, const wchar_t* method, caller who, std::wstring& refusal,
               const auto& body) {
    if (!service_running())
        return server_unavailable;
    if (who == caller::checked) {
        if (std::optional<std::wstring> why = caller_refusal()) {
            refusal = std::move(*why);
            return access_denied;
        }
    }
    const script_decision decision = consume_script(site.interface_name, method);
    if (decision.delay_ms) {
        // Journaled as it begins, so that a test can act while the call is held.
        try {
            journal_call(L"script", L"delay",
                         format(L"%s.%s, ms=%lu", site.interface_name, method,
                                static_cast<unsigned long>(decision.delay_ms)),
                         S_OK);
        } catch (...) {
            // A journal that cannot be written does not change the answer.
        }
        Sleep(decision.delay_ms);
    }
    if (decision.answer)
        return *decision.answer;
    return body();
}

// Runs one call at the COM boundary: every failure becomes an HRESULT, and the call is journaled.
// `arguments` may be completed by the body (out values).
HRESULT serve(const call_site& site, const wchar_t* method, caller who, std::wstring& arguments,
              const auto& body) noexcept {
    HRESULT result = E_UNEXPECTED;
    std::wstring refusal;
    try {
        result = answer(site, method, who, refusal, body);
    } catch (const std::system_error& e) {
        result = HRESULT_FROM_WIN32(static_cast<DWORD>(e.code().value()));
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
    } catch (...) {
        result = E_UNEXPECTED;
    }
    try {
        journal_call(site.interface_name, method, arguments, result, refusal);
    } catch (...) {
        // A journal that cannot be written does not change the answer.
    }
    return result;
}

HRESULT reported(report_outcome outcome) {
    return outcome == report_outcome::not_registered ? not_registered : S_OK;
}

std::wstring bstr_text(BSTR text) {
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

}  // namespace

HRESULT register_call(const call_site& site, BSTR path, BSTR display_name, BOOL reserved1, BOOL reserved2) {
    try {
        std::wstring arguments = format(L"path=%s, name=%s, %d, %d", quoted(path).c_str(),
                                        quoted(display_name).c_str(), reserved1, reserved2);
        return serve(site, L"Register", caller::checked, arguments, [&] {
            const std::wstring name = bstr_text(display_name);
            if (name.empty())
                return E_INVALIDARG;
            register_provider(site.kind, process_image(), bstr_text(path), name, site.interface_name);
            return S_OK;
        });
    } catch (...) {
        return E_OUTOFMEMORY;  // the argument text could not be made
    }
}

HRESULT unregister_call(const call_site& site) {
    try {
        std::wstring arguments;
        return serve(site, L"Unregister", caller::checked, arguments,
                     [&] { return unregister_provider(site.kind, process_image()) ? S_OK : not_registered; });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT update_status_call(const call_site& site, DWORD state, int signatures_up_to_date) {
    try {
        std::wstring arguments = signatures_up_to_date < 0
                                     ? format(L"state=%lu", state)
                                     : format(L"state=%lu, signatures=%d", state, signatures_up_to_date);
        return serve(site, L"UpdateStatus", caller::checked, arguments, [&] {
            if (state > WSC_SECURITY_PRODUCT_STATE_EXPIRED)
                return E_INVALIDARG;
            std::vector<std::pair<const wchar_t*, DWORD>> values{{value_state, state}};
            if (signatures_up_to_date >= 0)
                values.emplace_back(value_signatures, signatures_up_to_date ? 1 : 0);
            return reported(report_values(site.kind, process_image(), values));
        });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT substatus_call(const call_site& site, const wchar_t* method, const wchar_t* value_name, DWORD value) {
    try {
        std::wstring arguments = format(L"status=%lu", value);
        return serve(site, method, caller::checked, arguments, [&] {
            if (value > WSC_SECURITY_PRODUCT_SUBSTATUS_ACTION_NEEDED)
                return E_INVALIDARG;
            return reported(report_values(site.kind, process_image(), {{value_name, value}}));
        });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT make_default_product_request_call(const call_site& site) {
    try {
        std::wstring arguments;
        return serve(site, L"MakeDefaultProductRequest", caller::any, arguments, [&] {
            return record_default_product_request(site.kind, process_image()) ? S_OK : not_registered;
        });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT is_default_product_enforced_call(const call_site& site, BOOL* enforced) {
    try {
        std::wstring arguments;
        return serve(site, L"IsDefaultProductEnforced", caller::any, arguments, [&] {
            if (!enforced)
                return E_POINTER;
            *enforced = default_product_enforced() ? TRUE : FALSE;
            arguments = format(L"out enforced=%d", *enforced);
            return S_OK;
        });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT offline_cleaning_call(const call_site& site, LPWSTR executable, LPWSTR command_line) {
    try {
        std::wstring arguments = format(L"%s, %s", quoted(executable).c_str(), quoted(command_line).c_str());
        return serve(site, L"InitiateOfflineCleaning", caller::any, arguments, [] { return E_NOTIMPL; });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT near_expiration_call(const call_site& site, DWORD remaining_days) {
    try {
        std::wstring arguments = format(L"%lu", remaining_days);
        return serve(site, L"NotifyUserForNearExpiration", caller::any, arguments, [] { return E_NOTIMPL; });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace seccenter
