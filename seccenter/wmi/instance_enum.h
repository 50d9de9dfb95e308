#pragma once
// The result of a query or an instance enumeration (IEnumWbemClassObject): the instances it was made with,
// handed out in order. Next, Skip, Reset and Clone work as WMI's semi-synchronous enumerators do (the
// timeout does not matter: every instance is there); NextAsync answers WBEM_E_NOT_SUPPORTED.

#include <windows.h>
#include <wbemcli.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace seccenter {

class instance_enum final : public IEnumWbemClassObject {
public:
    using instances = std::vector<Microsoft::WRL::ComPtr<IWbemClassObject>>;

    // A new enumerator at the first instance with one reference; null when memory is short.
    static instance_enum* create(std::shared_ptr<const instances> objects, std::size_t position = 0) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects,
                                   ULONG* returned) override;
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG count, IWbemObjectSink* sink) override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject** copy) override;
    HRESULT STDMETHODCALLTYPE Skip(LONG timeout, ULONG count) override;

private:
    instance_enum(std::shared_ptr<const instances> objects, std::size_t position);
    ~instance_enum();

    std::atomic<ULONG> references_{1};
    const std::shared_ptr<const instances> objects_;
    std::mutex mutex_;
    std::size_t position_;
};

}  // namespace seccenter
