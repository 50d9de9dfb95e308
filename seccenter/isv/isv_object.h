#pragma once
// The object of CLSID_WscIsv: one object with a face per interface (IWscAVStatus, IWscAVStatus3,
// IWscAVStatus4, IWscASStatus, IWscFWStatus; the newer antivirus ones only on the Windows 10 builds that
// have them, interface_gates.h), each face speaking for its product kind and naming its
// interface in the journal. It keeps no state of its own (the state is the store's), so any number of
// threads may call it at once (ThreadingModel Both).

#include <windows.h>

#include <atomic>

#include "isv_calls.h"

namespace seccenter {

class isv_object;

// One interface of the object. It declares every method of the status interfaces: those that Interface
// has override its slots, the others stay plain members that no vtable reaches (the firewall's UpdateStatus
// takes only the state, so it gets its own overload).
template <class Interface>
class isv_face final : public Interface {
public:
    isv_face(isv_object& owner, call_site site) : owner_(owner), site_(site) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out);
    ULONG STDMETHODCALLTYPE AddRef();
    ULONG STDMETHODCALLTYPE Release();

    HRESULT STDMETHODCALLTYPE Register(BSTR path, BSTR display_name, BOOL reserved1, BOOL reserved2) {
        return register_call(site_, path, display_name, reserved1, reserved2);
    }
    HRESULT STDMETHODCALLTYPE Unregister() { return unregister_call(site_); }
    HRESULT STDMETHODCALLTYPE UpdateStatus(WSC_SECURITY_PRODUCT_STATE state, BOOL signatures_up_to_date) {
        return update_status_call(site_, state, signatures_up_to_date ? 1 : 0);
    }
    HRESULT STDMETHODCALLTYPE UpdateStatus(WSC_SECURITY_PRODUCT_STATE state) {
        return update_status_call(site_, state, -1);
    }
    HRESULT STDMETHODCALLTYPE InitiateOfflineCleaning(LPWSTR executable, LPWSTR command_line) {
        return offline_cleaning_call(site_, executable, command_line);
    }
    HRESULT STDMETHODCALLTYPE NotifyUserForNearExpiration(DWORD remaining_days) {
        return near_expiration_call(site_, remaining_days);
    }
    HRESULT STDMETHODCALLTYPE MakeDefaultProductRequest() { return make_default_product_request_call(site_); }
    HRESULT STDMETHODCALLTYPE IsDefaultProductEnforced(BOOL* enforced) {
        return is_default_product_enforced_call(site_, enforced);
    }
    HRESULT STDMETHODCALLTYPE UpdateScanSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS status) {
        return substatus_call(site_, L"UpdateScanSubstatus", value_scan_substatus, status);
    }
    HRESULT STDMETHODCALLTYPE UpdateSettingsSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS status) {
        return substatus_call(site_, L"UpdateSettingsSubstatus", value_settings_substatus, status);
    }
    HRESULT STDMETHODCALLTYPE UpdateProtectionUpdateSubstatus(WSC_SECURITY_PRODUCT_SUBSTATUS status) {
        return substatus_call(site_, L"UpdateProtectionUpdateSubstatus", value_protection_update_substatus,
                              status);
    }

private:
    isv_object& owner_;
    call_site site_;
};

class isv_object {
public:
    // Makes an object and hands out the interface iid of it (E_NOINTERFACE for others).
    static HRESULT create(REFIID iid, void** out) noexcept;

    HRESULT query_interface(REFIID iid, void** out) noexcept;
    ULONG add_ref() noexcept;
    ULONG release() noexcept;

    // Objects alive in the process (DllCanUnloadNow).
    static long live_objects() noexcept { return live_.load(); }

private:
    isv_object();
    ~isv_object();

    std::atomic<ULONG> references_{1};
    isv_face<IWscAVStatus> av_{*this, {L"IWscAVStatus", product_kind::av}};
    isv_face<IWscAVStatus3> av3_{*this, {L"IWscAVStatus3", product_kind::av}};
    isv_face<IWscAVStatus4> av4_{*this, {L"IWscAVStatus4", product_kind::av}};
    isv_face<IWscASStatus> as_{*this, {L"IWscASStatus", product_kind::as}};
    isv_face<IWscFWStatus> fw_{*this, {L"IWscFWStatus", product_kind::fw}};

    static std::atomic<long> live_;
};

template <class Interface>
HRESULT STDMETHODCALLTYPE isv_face<Interface>::QueryInterface(REFIID iid, void** out) {
    return owner_.query_interface(iid, out);
}
template <class Interface>
ULONG STDMETHODCALLTYPE isv_face<Interface>::AddRef() {
    return owner_.add_ref();
}
template <class Interface>
ULONG STDMETHODCALLTYPE isv_face<Interface>::Release() {
    return owner_.release();
}

}  // namespace seccenter
