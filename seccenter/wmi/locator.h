#pragma once
// The object of CLSID_WbemLocator as the stand-in registers it (IWbemLocator): it connects to the
// Security Center namespace itself and hands every other namespace to Wine's own locator, so that the
// rest of WMI keeps working in the prefix.

#include <windows.h>
#include <wbemcli.h>

#include <atomic>

namespace seccenter {

class locator final : public IWbemLocator {
public:
    // Makes a locator and hands out the interface iid of it (E_NOINTERFACE for others).
    static HRESULT create(REFIID iid, void** out) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR name_space, const BSTR user, const BSTR password,
                                            const BSTR locale, LONG security_flags, const BSTR authority,
                                            IWbemContext* context, IWbemServices** out) override;

private:
    locator();
    ~locator();

    std::atomic<ULONG> references_{1};
};

}  // namespace seccenter
