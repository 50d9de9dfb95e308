#include "class_factory.h"

#include "isv_object.h"

namespace seccenter {

std::atomic<long> class_factory::in_use_{0};

HRESULT STDMETHODCALLTYPE class_factory::QueryInterface(REFIID iid, void** out) {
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
ULONG STDMETHODCALLTYPE class_factory::AddRef() {
    return static_cast<ULONG>(++in_use_) + 1;
}

ULONG STDMETHODCALLTYPE class_factory::Release() {
    return static_cast<ULONG>(--in_use_) + 1;
}

HRESULT STDMETHODCALLTYPE class_factory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (out)
        *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return isv_object::create(iid, out);
}

HRESULT STDMETHODCALLTYPE class_factory::LockServer(BOOL lock) {
    if (lock)
        ++in_use_;
    else
        --in_use_;
    return S_OK;
}

}  // namespace seccenter
