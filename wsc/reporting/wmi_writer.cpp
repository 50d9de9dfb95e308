#include "reporting/wmi_writer.h"

#include "framework/log.h"
#include "framework/process_values.h"
#include "framework/raise.h"
#include "reporting/windows_version.h"
#include "sysutil/files.h"
#include "ksn/sysutil/scoped_handle.h"

#include <new>
#include <string>

namespace ksn::wsc {

namespace {

using Microsoft::WRL::ComPtr;

// A VARIANT owned for one property: cleared when it goes, whatever happened to it.
class scoped_variant {
public:
    scoped_variant() noexcept { VariantInit(&value_); }
    // put_property has usually cleared the value by now; clearing a VT_EMPTY variant again does
    // nothing. After a failed Put this is the call that frees the string.
    ~scoped_variant() { VariantClear(&value_); }
    scoped_variant(const scoped_variant&) = delete;
    scoped_variant& operator=(const scoped_variant&) = delete;
    VARIANT& get() noexcept { return value_; }

private:
    VARIANT value_;
};

sysutil::unique_bstr make_bstr(const std::wstring& text) {
    sysutil::unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    // Callers never see a null BSTR: a failed allocation ends here as std::bad_alloc.
    if (!result)
        throw std::bad_alloc();
    return result;
}

void put_string(IWbemClassObject* instance, const wchar_t* name, const std::wstring& text) {
    scoped_variant value;
    value.get().vt = VT_BSTR;
    // The variant takes over the BSTR, so release() is needed: with two owners the string would be
    // freed twice.
    value.get().bstrVal = make_bstr(text).release();
    put_property(instance, name, value.get());
}

// WMI booleans are VARIANT_BOOL: -1 for true, 0 for false.
void put_boolean(IWbemClassObject* instance, const wchar_t* name, bool flag) {
    scoped_variant value;
    value.get().vt = VT_BOOL;
    value.get().boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
    put_property(instance, name, value.get());
}

// The library's own fixed file version as "major.minor.build.revision".
std::wstring version_number() {
    const sysutil::file_version version = sysutil::get_version(sysutil::this_module_path());
    return std::to_wstring(version.major) + L"." + std::to_wstring(version.minor) + L"." +
           std::to_wstring(version.build) + L"." + std::to_wstring(version.revision);
}

}  // namespace

const wchar_t* security_center_namespace() noexcept {
    // A version that could not be read has major 0 and so selects the older namespace.
    return windows_version().major < 6 ? L"root\\SecurityCenter" : L"root\\SecurityCenter2";
}

ComPtr<IWbemServices> connect_security_center_wmi() {
    ComPtr<IWbemLocator> locator;
    exceptions::check_hresult(
        CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                         reinterpret_cast<void**>(locator.GetAddressOf())),
        "create CLSID_WbemLocator");
    const auto name = make_bstr(security_center_namespace());
    ComPtr<IWbemServices> services;
    exceptions::check_hresult(
        locator->ConnectServer(name.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
        "wbem_locator->ConnectServer");
    return services;
}

void put_property(IWbemClassObject* instance, const wchar_t* name, VARIANT& value) {
    // A failed Put raises before the clear below, so the caller still has to clear the variant in
    // that case.
    exceptions::check_hresult(instance->Put(name, 0, &value, 0), "wmi Put prop failed: %ls", name);
    VariantClear(&value);
}

void update_xp(const wchar_t* class_name, prod_state state, signature_status signatures) {
    log::write(1, "wsc", "update_xp %ls", class_name);
    const ComPtr<IWbemServices> services = connect_security_center_wmi();
    const auto class_path = make_bstr(class_name);
    ComPtr<IWbemClassObject> class_object;
    exceptions::check_hresult(services->GetObject(class_path.get(), 0, nullptr, &class_object, nullptr),
                              "wmi GetObjectW");
    ComPtr<IWbemClassObject> instance;
    exceptions::check_hresult(class_object->SpawnInstance(0, &instance), "wmi SpawnInstance");

    // The properties in their fixed order; which of the last four a class gets depends on the class.
    const std::wstring name = class_name;
    const bool antivirus = name == L"AntiVirusProduct";
    const bool antispyware = name == L"AntiSpywareProduct";
    // The class holds only a flag, so every state other than on, snoozed for instance, is written
    // as false.
    const bool on = state == prod_state::on;
    // This is the key of the record. unregistration_xp builds its path from the same
    // instance_guid, so a value changed in between would make the delete miss this record.
    put_string(instance.Get(), L"instanceGuid", instance_guid);
    put_string(instance.Get(), L"displayName", product_display_name);
    put_string(instance.Get(), L"companyName", company_name);
    // Raises when the module has no version resource, which ends the update after three properties
    // and before PutInstance.
    put_string(instance.Get(), L"versionNumber", version_number());
    // AntiVirusProduct gets productUptoDate and onAccessScanningEnabled, AntiSpywareProduct gets
    // productUptoDate and productEnabled, and any other class gets enabled alone. Putting a
    // property the class does not declare fails, so the pairing must match the class.
    if (antivirus || antispyware)
        put_boolean(instance.Get(), L"productUptoDate", signatures == signature_status::up_to_date);
    if (antivirus)
        put_boolean(instance.Get(), L"onAccessScanningEnabled", on);
    else if (antispyware)
        put_boolean(instance.Get(), L"productEnabled", on);
    else
        put_boolean(instance.Get(), L"enabled", on);

    // Flags 0 create the instance or replace the one with the same key.
    exceptions::check_hresult(services->PutInstance(instance.Get(), 0, nullptr, nullptr),
                              "update status PutInstance");
}

void unregistration_xp(const wchar_t* class_name) {
    log::write(1, "wsc", "unregistration_xp %ls", class_name);
    // The path names the record by class and key, as in FirewallProduct.instanceGuid="{...}", so
    // it is deleted without being fetched first.
    const auto path = make_bstr(std::wstring(class_name) + L".instanceGuid=\"" + instance_guid + L"\"");
    const ComPtr<IWbemServices> services = connect_security_center_wmi();
    exceptions::check_hresult(services->DeleteInstance(path.get(), 0, nullptr, nullptr),
                              "wmi DeleteInstance");
}

}  // namespace ksn::wsc
