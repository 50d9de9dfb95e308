#pragma once
// A class or an instance of the Security Center's WMI classes (IWbemClassObject). GetObject hands out the
// class; its SpawnInstance makes an empty instance, whose Put sets declared properties of the declared
// type; PutInstance writes what was set. Queries hand out instances with their properties. Get and the
// property enumeration (BeginEnumeration, Next, EndEnumeration) read them, as WMI clients and Wine's
// scripting layer do; a declared property without a value reads as VT_NULL. The classes have no methods
// (their enumeration is empty). Every other method answers WBEM_E_NOT_SUPPORTED.

#include <windows.h>
#include <wbemcli.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/wmi_store.h"
#include "wmi_schema.h"

namespace seccenter {

// Asked of an IWbemClassObject to learn whether it is one of ours (PutInstance takes no other).
// {6B3C2A51-7E0D-4F8B-9A26-1C5D3E7F9041}
inline constexpr GUID iid_standin_class_object = {
    0x6b3c2a51, 0x7e0d, 0x4f8b, {0x9a, 0x26, 0x1c, 0x5d, 0x3e, 0x7f, 0x90, 0x41}};

class class_object final : public IWbemClassObject {
public:
    // A new class (instance false) or instance with one reference; null when memory is short.
    static class_object* create(security_center_namespace name_space, const wmi_class_schema& schema,
                                bool instance) noexcept;
    // An instance holding the properties (a query's result); null when memory is short. With a selection
    // (a query's property list, as the class's properties) it shows only those, as WMI's results of such
    // a query do: the others are not found.
    static class_object* create_instance(security_center_namespace name_space, const wmi_class_schema& schema,
                                         std::vector<wmi_property> properties,
                                         std::vector<const wmi_property_schema*> selection = {}) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** out) override;
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                  LONG* flavor) override;
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE type) override;
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR qualifier, LONG flags, VARIANT* qualifier_value,
                                       SAFEARRAY** names) override;
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG flags) override;
    HRESULT STDMETHODCALLTYPE Next(LONG flags, BSTR* name, VARIANT* value, CIMTYPE* type,
                                   LONG* flavor) override;
    HRESULT STDMETHODCALLTYPE EndEnumeration() override;
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR name, IWbemQualifierSet** out) override;
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject** copy) override;
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG flags, BSTR* text) override;
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG flags, IWbemClassObject** out) override;
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG flags, IWbemClassObject** out) override;
    HRESULT STDMETHODCALLTYPE CompareTo(LONG flags, IWbemClassObject* other) override;
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR name, BSTR* class_name) override;
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR ancestor) override;
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR name, LONG flags, IWbemClassObject** in,
                                        IWbemClassObject** out) override;
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR name, LONG flags, IWbemClassObject* in,
                                        IWbemClassObject* out) override;
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG flags) override;
    HRESULT STDMETHODCALLTYPE NextMethod(LONG flags, BSTR* name, IWbemClassObject** in,
                                         IWbemClassObject** out) override;
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override;
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR name, IWbemQualifierSet** out) override;
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR name, BSTR* class_name) override;

    bool is_instance() const noexcept { return instance_; }
    security_center_namespace name_space() const noexcept { return name_space_; }
    const wmi_class_schema& schema() const noexcept { return schema_; }
    // The properties set so far, in the order they were first set.
    std::vector<wmi_property> properties() const;

private:
    class_object(security_center_namespace name_space, const wmi_class_schema& schema, bool instance);
    ~class_object();

    // The stored property of that schema name; null when it has no value.
    const wmi_property* stored(const wchar_t* name) const;
    // The properties the object shows: the class's, or the selection.
    std::size_t shown_count() const noexcept;
    const wmi_property_schema& shown_at(std::size_t index) const noexcept;
    const wmi_property_schema* shown_property(const wchar_t* name) const noexcept;

    std::atomic<ULONG> references_{1};
    const security_center_namespace name_space_;
    const wmi_class_schema& schema_;
    const bool instance_;
    mutable std::mutex mutex_;
    std::vector<wmi_property> properties_;
    std::vector<const wmi_property_schema*> selection_;  // empty: every property of the class
    // The next declared property of the enumeration, or -1 outside BeginEnumeration and EndEnumeration.
    int enumeration_ = -1;
};

}  // namespace seccenter
