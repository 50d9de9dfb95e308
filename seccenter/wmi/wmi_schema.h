#pragma once
// The Security Center's WMI namespaces and classes as the stand-in declares them. Windows has
// root\SecurityCenter up to major version 5, with AntiVirusProduct and FirewallProduct, and
// root\SecurityCenter2 from 6.0 on, which adds AntiSpywareProduct; a process sees the one of the version
// it runs on. Every class is keyed by instanceGuid. From 6.0 with a service pack on, Security Center learns
// of products through its ISV interfaces and root\SecurityCenter2 publishes them read-only, with the
// properties of the published view (displayName, instanceGuid, pathToSignedProductExe,
// pathToSignedReportingExe, productState, timestamp).

#include <windows.h>
#include <wbemcli.h>

#include <optional>
#include <span>
#include <string>

#include "common/product_kind.h"

namespace seccenter {

struct wmi_property_schema {
    const wchar_t* name;
    CIMTYPE type;  // CIM_STRING, CIM_BOOLEAN, CIM_UINT32 or an array of CIM_UINT8 (an MD5 hash)
};

struct wmi_class_schema {
    const wchar_t* name;
    std::span<const wmi_property_schema> properties;
};

// Which Security Center namespace a name denotes.
enum class security_center_namespace { none, security_center, security_center2 };

// Reads "root\SecurityCenter" and "root\SecurityCenter2" (either slash, any letter case, after an optional
// "\\.\" or "\\localhost\" server part); none for every other namespace.
security_center_namespace namespace_of(const wchar_t* name);
// "root\SecurityCenter" or "root\SecurityCenter2".
const wchar_t* namespace_name(security_center_namespace which);
// The namespace this Windows version has.
security_center_namespace present_namespace();

// Whether root\SecurityCenter2 is the read-only published view on this Windows version (6.0 with a
// service pack and later).
bool published_view();
// The namespace's class of that kind (null where it has none), and the kind of a class.
const wmi_class_schema* class_of(security_center_namespace which, product_kind kind);
std::optional<product_kind> kind_of(const wmi_class_schema& schema);

// The class of that name (any letter case) in the namespace, or null when the namespace has none.
const wmi_class_schema* find_class(security_center_namespace which, const std::wstring& name);
// The class's property of that name (any letter case), or null.
const wmi_property_schema* find_property(const wmi_class_schema& schema, const std::wstring& name);
// The variant type a property of the CIM type takes (WMI hands out a uint32 as VT_I4, a uint8 array as
// VT_ARRAY | VT_UI1).
VARTYPE variant_type_of(CIMTYPE type);

inline constexpr const wchar_t* key_property = L"instanceGuid";

}  // namespace seccenter
