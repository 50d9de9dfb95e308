#pragma once
// Reporting to Security Center through WMI, for the Windows versions without its ISV interfaces (before
// 6.0, and 6.0 without a service pack): the product's instance of AntiVirusProduct, AntiSpywareProduct or
// FirewallProduct, keyed by instance_guid, in root\SecurityCenter (major version 5) or root\SecurityCenter2.
// Every failure raises `error` with the HRESULT; nothing is retried.

#include "vocabulary/product_state.h"

#include <windows.h>
#include <wbemcli.h>
#include <wrl/client.h>

namespace ksn::wsc {

// "root\SecurityCenter" below major version 6, else "root\SecurityCenter2".
const wchar_t* security_center_namespace() noexcept;

// A new connection to the Security Center namespace. Raises "create CLSID_WbemLocator" and
// "wbem_locator->ConnectServer".
Microsoft::WRL::ComPtr<IWbemServices> connect_security_center_wmi();

// Puts one property (its type taken from the variant), then clears the variant. Raises
// "wmi Put prop failed: %ls" with the property name.
void put_property(IWbemClassObject* instance, const wchar_t* name, VARIANT& value);

// Writes (creates or replaces) the product's instance of the class with the state and signature status.
void update_xp(const wchar_t* class_name, prod_state state, signature_status signatures);
// Deletes the product's instance of the class. Every failure raises "wmi DeleteInstance", a missing
// instance included.
void unregistration_xp(const wchar_t* class_name);

}  // namespace ksn::wsc
