#pragma once
// How every WMI method of the stand-in is answered: the script of the call (wscctl script) first, then
// the work; every failure inside becomes an HRESULT and the call is journaled with its arguments and
// result. No exception leaves `serve`.

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <new>
#include <string>
#include <system_error>

#include "common/journal.h"
#include "common/store.h"

namespace seccenter {

// Objects and server locks alive in the process (DllCanUnloadNow).
inline std::atomic<long> wmi_objects_in_use{0};

// "VT_BSTR \"text\"", "VT_BOOL -1", "VT_NULL", "VT_I4 5"...: a variant as the journal shows it.
std::wstring variant_text(const VARIANT* value);

// What the scripts tell a call: the script of `narrower` (a method with its subject, "Put(enabled)"), when
// given, before that of the method.
inline script_decision consume_scripts(const wchar_t* interface_name, const wchar_t* method,
                                       const std::wstring& narrower) {
    script_decision decision;
    if (!narrower.empty())
        decision = consume_script(interface_name, narrower);
    if (!decision.answer) {
        const script_decision general = consume_script(interface_name, method);
        decision.answer = general.answer;
        decision.delay_ms = decision.delay_ms ? decision.delay_ms : general.delay_ms;
    }
    return decision;
}

// `arguments` makes the journal's argument text (it may be completed by `body` for out values); `body`
// answers the HRESULT; `narrower` makes the name of a script that comes before the method's (see
// consume_scripts), empty for none.
template <class Arguments, class Body, class Narrower>
HRESULT serve(const wchar_t* interface_name, const wchar_t* method, const Arguments& arguments,
              const Body& body, const Narrower& narrower) noexcept {
    HRESULT result = E_UNEXPECTED;
    std::wstring text;
    try {
        text = arguments();
        const script_decision decision = consume_scripts(interface_name, method, narrower());
        if (decision.delay_ms)
            Sleep(decision.delay_ms);
        result = decision.answer ? *decision.answer : body(text);
    } catch (const std::system_error& e) {
        result = HRESULT_FROM_WIN32(static_cast<DWORD>(e.code().value()));
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
    } catch (...) {
        result = E_UNEXPECTED;
    }
    try {
        journal_call(interface_name, method, text, result);
    } catch (...) {
        // A journal that cannot be written does not change the answer.
    }
    return result;
}

template <class Arguments, class Body>
HRESULT serve(const wchar_t* interface_name, const wchar_t* method, const Arguments& arguments,
              const Body& body) noexcept {
    return serve(interface_name, method, arguments, body, [] { return std::wstring(); });
}

// A method the stand-in does not implement: journaled, answered WBEM_E_NOT_SUPPORTED.
HRESULT not_supported(const wchar_t* interface_name, const wchar_t* method) noexcept;

}  // namespace seccenter
