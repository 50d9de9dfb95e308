#include "wmi_schema.h"

#include "common/windows_version.h"

namespace seccenter {

namespace {

// Windows XP's classes (root\SecurityCenter), which 6.0 without a service pack also has: the product's
// identity and state, and the paths (with parameters and the MD5 hash of the program) of the interface
// Security Center opens to update the product or to turn its protection on.
constexpr CIMTYPE md5_hash = CIM_UINT8 | CIM_FLAG_ARRAY;
constexpr wmi_property_schema antivirus_properties[] = {
    {L"instanceGuid", CIM_STRING},
    {L"displayName", CIM_STRING},
    {L"companyName", CIM_STRING},
    {L"versionNumber", CIM_STRING},
    {L"productUptoDate", CIM_BOOLEAN},
    {L"onAccessScanningEnabled", CIM_BOOLEAN},
    {L"pathToUpdateUI", CIM_STRING},
    {L"updateUIParameters", CIM_STRING},
    {L"updateUIMd5Hash", md5_hash},
    {L"pathToEnableOnAccessUI", CIM_STRING},
    {L"enableOnAccessUIParameters", CIM_STRING},
    {L"enableOnAccessUIMd5Hash", md5_hash},
};
constexpr wmi_property_schema antispyware_properties[] = {
    {L"instanceGuid", CIM_STRING},   {L"displayName", CIM_STRING},      {L"companyName", CIM_STRING},
    {L"versionNumber", CIM_STRING},  {L"productUptoDate", CIM_BOOLEAN}, {L"productEnabled", CIM_BOOLEAN},
    {L"pathToUpdateUI", CIM_STRING},
};
constexpr wmi_property_schema firewall_properties[] = {
    {L"instanceGuid", CIM_STRING},       {L"displayName", CIM_STRING},   {L"companyName", CIM_STRING},
    {L"versionNumber", CIM_STRING},      {L"enabled", CIM_BOOLEAN},      {L"pathToEnableUI", CIM_STRING},
    {L"enableUIParameters", CIM_STRING}, {L"enableUIMd5Hash", md5_hash},
};

constexpr wmi_class_schema antivirus{L"AntiVirusProduct", antivirus_properties};
constexpr wmi_class_schema antispyware{L"AntiSpywareProduct", antispyware_properties};
constexpr wmi_class_schema firewall{L"FirewallProduct", firewall_properties};

// The published view: the same properties in every class.
constexpr wmi_property_schema published_properties[] = {
    {L"displayName", CIM_STRING},
    {L"instanceGuid", CIM_STRING},
    {L"pathToSignedProductExe", CIM_STRING},
    {L"pathToSignedReportingExe", CIM_STRING},
    {L"productState", CIM_UINT32},
    {L"timestamp", CIM_STRING},
};
// These carry the same class names as the entries above but other properties. kind_of compares
// names, so it gives the same answer for an entry of either set.
constexpr wmi_class_schema published_antivirus{L"AntiVirusProduct", published_properties};
constexpr wmi_class_schema published_antispyware{L"AntiSpywareProduct", published_properties};
constexpr wmi_class_schema published_firewall{L"FirewallProduct", published_properties};

// Without an antispyware entry here, find_class and class_of answer null for that class in
// root\SecurityCenter.
constexpr const wmi_class_schema* security_center_classes[] = {&antivirus, &firewall};
constexpr const wmi_class_schema* security_center2_classes[] = {&antivirus, &antispyware, &firewall};
constexpr const wmi_class_schema* published_classes[] = {&published_antivirus, &published_antispyware,
                                                         &published_firewall};

// Ordinal comparison ignores letter case without consulting the user's locale. The first length is
// explicit, while -1 lets the second string end at its null.
bool same_name(const std::wstring& a, const wchar_t* b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1, TRUE) == CSTR_EQUAL;
}

// Reduces a path to its local part, or to an empty string, which matches no namespace. For
// example, "//./root/SecurityCenter2" first gets backslashes; the server "." then ends at index 3,
// and erasing four characters leaves "root\SecurityCenter2".
std::wstring without_server(std::wstring name) {
    for (wchar_t& c : name) {
        if (c == L'/')
            c = L'\\';
    }
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test.
    if (name.rfind(L"\\\\", 0) == 0) {
        const std::size_t end = name.find(L'\\', 2);
        // A server name with no path after it denotes no namespace.
        if (end == std::wstring::npos)
            return {};
        const std::wstring server = name.substr(2, end - 2);
        if (server != L"." && !same_name(server, L"localhost"))
            return {};  // another machine: not this Security Center
        name.erase(0, end + 1);
    }
    return name;
}

}  // namespace

security_center_namespace namespace_of(const wchar_t* name) {
    if (!name)
        return security_center_namespace::none;
    // The whole remaining path is compared, so a child namespace such as root\SecurityCenter2\x
    // gives none.
    const std::wstring local = without_server(name);
    if (same_name(local, L"root\\SecurityCenter"))
        return security_center_namespace::security_center;
    if (same_name(local, L"root\\SecurityCenter2"))
        return security_center_namespace::security_center2;
    return security_center_namespace::none;
}

// Every value but security_center, none included, gives the second name, so a caller has to rule
// out none first.
const wchar_t* namespace_name(security_center_namespace which) {
    return which == security_center_namespace::security_center ? L"root\\SecurityCenter"
                                                               : L"root\\SecurityCenter2";
}

security_center_namespace present_namespace() {
    const windows_version& info = running_windows();
    return info.major != 0 && info.major < 6 ? security_center_namespace::security_center
                                             : security_center_namespace::security_center2;
}

bool published_view() {
    const windows_version& info = running_windows();
    return info.major > 6 || (info.major == 6 && (info.minor > 0 || info.service_pack > 0));
}

std::span<const wmi_class_schema* const> classes_of(security_center_namespace which) {
    // The older namespace has one class list whatever version is running; the version matters for
    // the other one.
    if (which == security_center_namespace::security_center)
        return security_center_classes;
    return published_view() ? std::span<const wmi_class_schema* const>(published_classes)
                            : std::span<const wmi_class_schema* const>(security_center2_classes);
}

// Goes through find_class by name, so the entry fits the namespace and the running version. A kind
// that is neither av nor as is looked up as the firewall class.
const wmi_class_schema* class_of(security_center_namespace which, product_kind kind) {
    const wchar_t* name = kind == product_kind::av   ? L"AntiVirusProduct"
                          : kind == product_kind::as ? L"AntiSpywareProduct"
                                                     : L"FirewallProduct";
    return find_class(which, name);
}

std::optional<product_kind> kind_of(const wmi_class_schema& schema) {
    if (same_name(schema.name, L"AntiVirusProduct"))
        return product_kind::av;
    if (same_name(schema.name, L"AntiSpywareProduct"))
        return product_kind::as;
    if (same_name(schema.name, L"FirewallProduct"))
        return product_kind::fw;
    return std::nullopt;
}

const wmi_class_schema* find_class(security_center_namespace which, const std::wstring& name) {
    const std::span<const wmi_class_schema* const> classes = classes_of(which);
    for (const wmi_class_schema* schema : classes) {
        if (same_name(name, schema->name))
            return schema;
    }
    return nullptr;
}

const wmi_property_schema* find_property(const wmi_class_schema& schema, const std::wstring& name) {
    for (const wmi_property_schema& property : schema.properties) {
        if (same_name(name, property.name))
            return &property;
    }
    return nullptr;
}

VARTYPE variant_type_of(CIMTYPE type) {
    switch (type) {
        case CIM_BOOLEAN:
            return VT_BOOL;
        case CIM_UINT32:
            return VT_I4;
        case CIM_UINT8 | CIM_FLAG_ARRAY:
            return VT_ARRAY | VT_UI1;
        default:
            return VT_BSTR;
    }
}

}  // namespace seccenter
