#pragma once
// The class factory of CLSID_WscIsv: one static instance for the process.

#include <windows.h>

#include <unknwn.h>

#include <atomic>

namespace seccenter {

class class_factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    // References and locks held by clients (DllCanUnloadNow).
    static long in_use() noexcept { return in_use_.load(); }

private:
    static std::atomic<long> in_use_;
};

}  // namespace seccenter
