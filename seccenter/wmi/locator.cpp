/*
 * Answers requests to connect to a WMI namespace and picks who serves them. create makes the COM
 * object and hands out one interface; ConnectServer turns the namespace name into an enum value
 * and by it forwards the call to Wine's locator, refuses it, or creates a services object bound to
 * that namespace. The work runs inside serve, so a script may answer in its place and the call is
 * journaled either way.
 */
#include "locator.h"

#include <wrl/client.h>

#include "common/text.h"
#include "services.h"
#include "wine_locator.h"
#include "wmi_calls.h"
#include "wmi_schema.h"

namespace seccenter {

locator::locator() {
    ++wmi_objects_in_use;
}

locator::~locator() {
    --wmi_objects_in_use;
}

HRESULT locator::create(REFIID iid, void** out) noexcept {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The reference the object starts with is dropped once the asked interface holds its own.
    locator* object = new (std::nothrow) locator;
    if (!object)
        return E_OUTOFMEMORY;
    // The count goes 1, 2, 1 for a known interface. For an unknown one it goes 1, 0, so Release
    // deletes the object and the caller gets E_NOINTERFACE with a null pointer.
    const HRESULT result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

HRESULT STDMETHODCALLTYPE locator::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWbemLocator)) {
        *out = static_cast<IWbemLocator*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE locator::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE locator::Release() {
    const ULONG left = --references_;
    if (left == 0)
        delete this;  // a COM object ends itself with its last reference
    return left;
}

HRESULT STDMETHODCALLTYPE locator::ConnectServer(const BSTR name_space, const BSTR user, const BSTR password,
                                                 const BSTR locale, LONG security_flags, const BSTR authority,
                                                 IWbemContext* context, IWbemServices** out) {
    // Shared by both lambdas: serve runs the argument lambda first, so the body finds the
    // namespace already decided.
    security_center_namespace which = security_center_namespace::none;
    return serve(
        L"IWbemLocator", L"ConnectServer",
        [&] {
            which = namespace_of(name_space);  // here, where a failure becomes an answer
            // The password is never written down.
            return format(L"namespace=%s, user=%s, locale=%s, flags=%ld, authority=%s%s",
                          quoted(name_space).c_str(), quoted(user).c_str(), quoted(locale).c_str(),
                          security_flags, quoted(authority).c_str(),
                          which == security_center_namespace::none ? L" (to Wine's WMI)" : L"");
        },
        [&](std::wstring&) -> HRESULT {
            if (!out)
                return WBEM_E_INVALID_PARAMETER;
            *out = nullptr;
            if (which == security_center_namespace::none) {
                Microsoft::WRL::ComPtr<IWbemLocator> wine;
                const HRESULT created = create_wine_locator(wine.GetAddressOf());
                if (FAILED(created))
                    return created;
                // Wine's result and interface go back as they are; the local locator is released
                // on return.
                return wine->ConnectServer(name_space, user, password, locale, security_flags, authority,
                                           context, out);
            }
            // The none case has to be handled before this test, or foreign namespaces would be
            // refused here instead of forwarded.
            if (which != present_namespace())
                return WBEM_E_INVALID_NAMESPACE;  // the other version's namespace
            // The connection starts with one reference, which passes to the caller, so no AddRef
            // follows.
            services* connection = services::create(which);
            if (!connection)
                return WBEM_E_OUT_OF_MEMORY;
            *out = connection;
            return WBEM_S_NO_ERROR;
        });
}

}  // namespace seccenter
