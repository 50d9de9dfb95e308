#include "instances.h"

#include "common/public_view.h"

namespace seccenter {

namespace {

bool same_name(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

std::vector<wmi_property> published_properties(const public_product& product) {
    return {{L"displayName", VT_BSTR, product.display_name},
            {L"instanceGuid", VT_BSTR, product.instance_guid},
            {L"pathToSignedProductExe", VT_BSTR, product.product_exe},
            {L"pathToSignedReportingExe", VT_BSTR, product.reporting_exe},
            {L"productState", VT_I4, std::to_wstring(product.product_state)},
            {L"timestamp", VT_BSTR, product.timestamp}};
}

}  // namespace

std::vector<std::vector<wmi_property>> instances_of(security_center_namespace which,
                                                    const wmi_class_schema& schema) {
    std::vector<std::vector<wmi_property>> result;
    if (which == security_center_namespace::security_center2 && published_view()) {
        if (const std::optional<product_kind> kind = kind_of(schema)) {
            for (const public_product& product : published_products(*kind)) {
                if (product.in_wmi)
                    result.push_back(published_properties(product));
            }
        }
        return result;
    }
    for (wmi_instance& instance : read_wmi_instances()) {
        if (same_name(instance.name_space, namespace_name(which)) &&
            same_name(instance.class_name, schema.name))
            result.push_back(std::move(instance.properties));
    }
    return result;
}

}  // namespace seccenter
