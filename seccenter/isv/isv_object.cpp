#include "isv_object.h"

#include "interface_gates.h"

#include <memory>
#include <new>

namespace seccenter {

std::atomic<long> isv_object::live_{0};

isv_object::isv_object() {
    ++live_;
}

isv_object::~isv_object() {
    --live_;
}

HRESULT isv_object::create(REFIID iid, void** out) noexcept {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The reference the object starts with is dropped once the asked interface holds its own.
    isv_object* object = new (std::nothrow) isv_object;
    if (!object)
        return E_OUTOFMEMORY;
    const HRESULT result = object->query_interface(iid, out);
    object->release();
    return result;
}

HRESULT isv_object::query_interface(REFIID iid, void** out) noexcept {
    if (!out)
        return E_POINTER;
    if (!interface_offered(iid)) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWscAVStatus))
        *out = static_cast<IWscAVStatus*>(&av_);
    else if (IsEqualIID(iid, IID_IWscAVStatus3))
        *out = static_cast<IWscAVStatus3*>(&av3_);
    else if (IsEqualIID(iid, IID_IWscAVStatus4))
        *out = static_cast<IWscAVStatus4*>(&av4_);
    else if (IsEqualIID(iid, IID_IWscASStatus))
        *out = static_cast<IWscASStatus*>(&as_);
    else if (IsEqualIID(iid, IID_IWscFWStatus))
        *out = static_cast<IWscFWStatus*>(&fw_);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    add_ref();
    return S_OK;
}

ULONG isv_object::add_ref() noexcept {
    return ++references_;
}

ULONG isv_object::release() noexcept {
    const ULONG left = --references_;
    if (left == 0)
        delete this;  // a COM object ends itself with its last reference
    return left;
}

}  // namespace seccenter
