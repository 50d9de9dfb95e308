#pragma once
// The class factory of a stand-in's COM class: one static instance for the process. Its references and
// locks only keep the module loaded, so they count in the module's counter of what is in use (read by
// DllCanUnloadNow); CreateInstance hands the call to the class's create function.

#include <windows.h>

#include <unknwn.h>

#include <atomic>

namespace standin {

template <HRESULT (*create)(REFIID iid, void** out) noexcept, std::atomic<long>& in_use_count>
class static_class_factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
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

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++in_use_count) + 1; }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--in_use_count) + 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out)
            *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return create(iid, out);
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            ++in_use_count;
        else
            --in_use_count;
        return S_OK;
    }

    // References and locks held by clients.
    static long in_use() noexcept { return in_use_count.load(); }
};

}  // namespace standin
