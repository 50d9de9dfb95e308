#include "class_factory.h"

#include "locator.h"
#include "wmi_calls.h"

namespace seccenter {

HRESULT STDMETHODCALLTYPE locator_factory::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The factory is static: references only keep the module loaded.
ULONG STDMETHODCALLTYPE locator_factory::AddRef() {
    return static_cast<ULONG>(++wmi_objects_in_use) + 1;
}

ULONG STDMETHODCALLTYPE locator_factory::Release() {
    return static_cast<ULONG>(--wmi_objects_in_use) + 1;
}

HRESULT STDMETHODCALLTYPE locator_factory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (out)
        *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return locator::create(iid, out);
}

HRESULT STDMETHODCALLTYPE locator_factory::LockServer(BOOL lock) {
    if (lock)
        ++wmi_objects_in_use;
    else
        --wmi_objects_in_use;
    return S_OK;
}

}  // namespace seccenter
