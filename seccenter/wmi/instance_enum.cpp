#include "instance_enum.h"

#include <new>

#include "wmi_calls.h"

namespace seccenter {

instance_enum* instance_enum::create(std::shared_ptr<const instances> objects,
                                     std::size_t position) noexcept {
    return new (std::nothrow) instance_enum(std::move(objects), position);
}

instance_enum::instance_enum(std::shared_ptr<const instances> objects, std::size_t position)
    : objects_(std::move(objects)), position_(position) {
    ++wmi_objects_in_use;
}

instance_enum::~instance_enum() {
    --wmi_objects_in_use;
}

HRESULT STDMETHODCALLTYPE instance_enum::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumWbemClassObject)) {
        *out = static_cast<IEnumWbemClassObject*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE instance_enum::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE instance_enum::Release() {
    const ULONG left = --references_;
    if (left == 0)
        delete this;  // a COM object ends itself with its last reference
    return left;
}

HRESULT STDMETHODCALLTYPE instance_enum::Reset() {
    const std::lock_guard lock(mutex_);
    position_ = 0;
    return WBEM_S_NO_ERROR;
}

HRESULT STDMETHODCALLTYPE instance_enum::Next(LONG, ULONG count, IWbemClassObject** objects,
                                              ULONG* returned) {
    if (!objects || !returned)
        return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    const std::lock_guard lock(mutex_);
    while (*returned < count && position_ < objects_->size()) {
        IWbemClassObject* object = (*objects_)[position_++].Get();
        object->AddRef();
        objects[(*returned)++] = object;
    }
    return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}

HRESULT STDMETHODCALLTYPE instance_enum::NextAsync(ULONG, IWbemObjectSink*) {
    return WBEM_E_NOT_SUPPORTED;
}

HRESULT STDMETHODCALLTYPE instance_enum::Clone(IEnumWbemClassObject** copy) {
    if (!copy)
        return WBEM_E_INVALID_PARAMETER;
    const std::lock_guard lock(mutex_);
    *copy = create(objects_, position_);
    return *copy ? WBEM_S_NO_ERROR : WBEM_E_OUT_OF_MEMORY;
}

HRESULT STDMETHODCALLTYPE instance_enum::Skip(LONG, ULONG count) {
    const std::lock_guard lock(mutex_);
    const std::size_t left = objects_->size() - position_;
    if (count > left) {
        position_ = objects_->size();
        return WBEM_S_FALSE;
    }
    position_ += count;
    return WBEM_S_NO_ERROR;
}

}  // namespace seccenter
