#include "class_object.h"

#include "byte_array.h"

#include "common/text.h"
#include "wmi_calls.h"

namespace seccenter {

namespace {

constexpr const wchar_t* interface_name = L"IWbemClassObject";

HRESULT unsupported(const wchar_t* method) noexcept {
    return not_supported(interface_name, method);
}

// The stored form of a value of the property's type; false when the variant has another type.
bool stored_value(const wmi_property_schema& property, const VARIANT* value, wmi_property& stored) {
    stored = {property.name, VT_NULL, {}};
    if (!value || value->vt == VT_NULL || value->vt == VT_EMPTY)
        return true;  // the property becomes null
    if (value->vt != variant_type_of(property.type))
        return false;
    stored.type = value->vt;
    if (value->vt == (VT_ARRAY | VT_UI1)) {
        const std::optional<std::wstring> digits = hex_of_byte_array(*value);
        if (!digits)
            return false;
        stored.value = *digits;
    } else if (value->vt == VT_BSTR)
        stored.value = value->bstrVal ? std::wstring(value->bstrVal, SysStringLen(value->bstrVal)) : L"";
    else if (value->vt == VT_I4)
        stored.value = std::to_wstring(static_cast<ULONG>(value->lVal));  // a uint32
    else
        stored.value = std::to_wstring(value->boolVal);
    return true;
}

// Fills a variant (VariantInit'ed by the caller) from a stored property of the declared type.
HRESULT to_variant(const wmi_property_schema& property, const wmi_property* value, VARIANT* out) {
    if (!value || value->type == VT_NULL) {
        out->vt = VT_NULL;
        return WBEM_S_NO_ERROR;
    }
    switch (variant_type_of(property.type)) {
        case VT_BOOL:
            out->vt = VT_BOOL;
            out->boolVal = value->value == L"0" ? VARIANT_FALSE : VARIANT_TRUE;
            return WBEM_S_NO_ERROR;
        case VT_I4:
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(wcstoul(value->value.c_str(), nullptr, 10));
            return WBEM_S_NO_ERROR;
        case VT_ARRAY | VT_UI1:
            return byte_array_of_hex(value->value, out);
        default:
            out->bstrVal = SysAllocStringLen(value->value.data(), static_cast<UINT>(value->value.size()));
            if (!out->bstrVal)
                return WBEM_E_OUT_OF_MEMORY;
            out->vt = VT_BSTR;
            return WBEM_S_NO_ERROR;
    }
}

// "Put(enabled)": the script of one property's Put. Registry key names ignore letter case, as WMI names do.
std::wstring property_script(LPCWSTR name) {
    return name && *name ? L"Put(" + std::wstring(name) + L")" : std::wstring();
}

}  // namespace

class_object* class_object::create(security_center_namespace name_space, const wmi_class_schema& schema,
                                   bool instance) noexcept {
    return new (std::nothrow) class_object(name_space, schema, instance);
}

class_object::class_object(security_center_namespace name_space, const wmi_class_schema& schema,
                           bool instance)
    : name_space_(name_space), schema_(schema), instance_(instance) {
    ++wmi_objects_in_use;
}

class_object* class_object::create_instance(security_center_namespace name_space,
                                            const wmi_class_schema& schema,
                                            std::vector<wmi_property> properties,
                                            std::vector<const wmi_property_schema*> selection) noexcept {
    class_object* object = create(name_space, schema, true);
    if (object) {
        object->properties_ = std::move(properties);
        object->selection_ = std::move(selection);
    }
    return object;
}

std::size_t class_object::shown_count() const noexcept {
    return selection_.empty() ? schema_.properties.size() : selection_.size();
}

const wmi_property_schema& class_object::shown_at(std::size_t index) const noexcept {
    return selection_.empty() ? schema_.properties[index] : *selection_[index];
}

const wmi_property_schema* class_object::shown_property(const wchar_t* name) const noexcept {
    const wmi_property_schema* property = find_property(schema_, name);
    if (!property || selection_.empty())
        return property;
    for (const wmi_property_schema* selected : selection_) {
        if (selected == property)
            return property;
    }
    return nullptr;
}

class_object::~class_object() {
    --wmi_objects_in_use;
}

HRESULT STDMETHODCALLTYPE class_object::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWbemClassObject) ||
        IsEqualIID(iid, iid_standin_class_object)) {
        *out = static_cast<IWbemClassObject*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE class_object::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE class_object::Release() {
    const ULONG left = --references_;
    if (left == 0)
        delete this;  // a COM object ends itself with its last reference
    return left;
}

std::vector<wmi_property> class_object::properties() const {
    const std::lock_guard lock(mutex_);
    return properties_;
}

HRESULT STDMETHODCALLTYPE class_object::Put(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE type) {
    return serve(
        interface_name, L"Put",
        [&] {
            return format(L"class=%s, name=%s, value=%s, type=%ld, flags=%ld", schema_.name,
                          quoted(name).c_str(), variant_text(value).c_str(), type, flags);
        },
        [&](std::wstring&) -> HRESULT {
            if (!name || flags != 0)
                return WBEM_E_INVALID_PARAMETER;
            if (!instance_)
                return WBEM_E_NOT_SUPPORTED;  // the stand-in keeps no class defaults
            const wmi_property_schema* property = find_property(schema_, name);
            if (!property)
                return WBEM_E_NOT_FOUND;
            wmi_property stored;
            if ((type != 0 && type != property->type) || !stored_value(*property, value, stored))
                return WBEM_E_TYPE_MISMATCH;
            const std::lock_guard lock(mutex_);
            for (wmi_property& existing : properties_) {
                if (existing.name == stored.name) {
                    existing = std::move(stored);
                    return WBEM_S_NO_ERROR;
                }
            }
            properties_.push_back(std::move(stored));
            return WBEM_S_NO_ERROR;
        },
        [&] { return property_script(name); });
}

HRESULT STDMETHODCALLTYPE class_object::SpawnInstance(LONG flags, IWbemClassObject** out) {
    return serve(
        interface_name, L"SpawnInstance", [&] { return format(L"class=%s, flags=%ld", schema_.name, flags); },
        [&](std::wstring&) -> HRESULT {
            if (!out)
                return WBEM_E_INVALID_PARAMETER;
            *out = nullptr;
            if (flags != 0)
                return WBEM_E_INVALID_PARAMETER;
            if (instance_)
                return WBEM_E_INVALID_OPERATION;  // only a class spawns instances
            class_object* spawned = create(name_space_, schema_, true);
            if (!spawned)
                return WBEM_E_OUT_OF_MEMORY;
            *out = spawned;
            return WBEM_S_NO_ERROR;
        });
}

HRESULT STDMETHODCALLTYPE class_object::GetQualifierSet(IWbemQualifierSet** out) {
    if (out)
        *out = nullptr;
    return unsupported(L"GetQualifierSet");
}
const wmi_property* class_object::stored(const wchar_t* name) const {
    for (const wmi_property& property : properties_) {
        if (property.name == name)
            return &property;
    }
    return nullptr;
}

// Reads are not journaled: a script reading a few objects makes dozens of them.
HRESULT STDMETHODCALLTYPE class_object::Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                            LONG* flavor) {
    if (!name || flags != 0)
        return WBEM_E_INVALID_PARAMETER;
    if (value)
        VariantInit(value);
    const std::lock_guard lock(mutex_);
    if (CompareStringOrdinal(name, -1, L"__CLASS", -1, TRUE) == CSTR_EQUAL ||
        CompareStringOrdinal(name, -1, L"__PROPERTY_COUNT", -1, TRUE) == CSTR_EQUAL) {
        const bool class_name = name[2] == L'C' || name[2] == L'c';
        if (type)
            *type = class_name ? CIM_STRING : CIM_SINT32;
        if (flavor)
            *flavor = WBEM_FLAVOR_ORIGIN_SYSTEM;
        if (!value)
            return WBEM_S_NO_ERROR;
        if (!class_name) {
            value->vt = VT_I4;
            value->lVal = static_cast<LONG>(shown_count());
            return WBEM_S_NO_ERROR;
        }
        value->bstrVal = SysAllocString(schema_.name);
        value->vt = value->bstrVal ? VT_BSTR : VT_EMPTY;
        return value->bstrVal ? WBEM_S_NO_ERROR : WBEM_E_OUT_OF_MEMORY;
    }
    const wmi_property_schema* property = shown_property(name);
    if (!property)
        return WBEM_E_NOT_FOUND;
    if (type)
        *type = property->type;
    if (flavor)
        *flavor = WBEM_FLAVOR_ORIGIN_LOCAL;
    if (!value)
        return WBEM_S_NO_ERROR;
    return to_variant(*property, stored(property->name), value);
}
HRESULT STDMETHODCALLTYPE class_object::Delete(LPCWSTR) {
    return unsupported(L"Delete");
}
HRESULT STDMETHODCALLTYPE class_object::GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY** names) {
    if (names)
        *names = nullptr;
    return unsupported(L"GetNames");
}
// The declared properties in their order; the system properties only when asked for them alone (Get
// reads __CLASS and __PROPERTY_COUNT).
HRESULT STDMETHODCALLTYPE class_object::BeginEnumeration(LONG flags) {
    const std::lock_guard lock(mutex_);
    enumeration_ = (flags & WBEM_FLAG_SYSTEM_ONLY) ? static_cast<int>(shown_count()) : 0;
    return WBEM_S_NO_ERROR;
}
HRESULT STDMETHODCALLTYPE class_object::Next(LONG flags, BSTR* name, VARIANT* value, CIMTYPE* type,
                                             LONG* flavor) {
    if (name)
        *name = nullptr;
    if (value)
        VariantInit(value);
    if (flags != 0)
        return WBEM_E_INVALID_PARAMETER;
    const std::lock_guard lock(mutex_);
    if (enumeration_ < 0)
        return WBEM_E_UNEXPECTED;
    if (static_cast<std::size_t>(enumeration_) >= shown_count())
        return WBEM_S_NO_MORE_DATA;
    const wmi_property_schema& property = shown_at(static_cast<std::size_t>(enumeration_));
    if (value) {
        const HRESULT converted = to_variant(property, stored(property.name), value);
        if (FAILED(converted))
            return converted;
    }
    if (name && !(*name = SysAllocString(property.name))) {
        if (value)
            VariantClear(value);
        return WBEM_E_OUT_OF_MEMORY;
    }
    if (type)
        *type = property.type;
    if (flavor)
        *flavor = WBEM_FLAVOR_ORIGIN_LOCAL;
    ++enumeration_;
    return WBEM_S_NO_ERROR;
}
HRESULT STDMETHODCALLTYPE class_object::EndEnumeration() {
    const std::lock_guard lock(mutex_);
    enumeration_ = -1;
    return WBEM_S_NO_ERROR;
}
HRESULT STDMETHODCALLTYPE class_object::GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet** out) {
    if (out)
        *out = nullptr;
    return unsupported(L"GetPropertyQualifierSet");
}
HRESULT STDMETHODCALLTYPE class_object::Clone(IWbemClassObject** copy) {
    if (copy)
        *copy = nullptr;
    return unsupported(L"Clone");
}
HRESULT STDMETHODCALLTYPE class_object::GetObjectText(LONG, BSTR* text) {
    if (text)
        *text = nullptr;
    return unsupported(L"GetObjectText");
}
HRESULT STDMETHODCALLTYPE class_object::SpawnDerivedClass(LONG, IWbemClassObject** out) {
    if (out)
        *out = nullptr;
    return unsupported(L"SpawnDerivedClass");
}
HRESULT STDMETHODCALLTYPE class_object::CompareTo(LONG, IWbemClassObject*) {
    return unsupported(L"CompareTo");
}
HRESULT STDMETHODCALLTYPE class_object::GetPropertyOrigin(LPCWSTR, BSTR* class_name) {
    if (class_name)
        *class_name = nullptr;
    return unsupported(L"GetPropertyOrigin");
}
HRESULT STDMETHODCALLTYPE class_object::InheritsFrom(LPCWSTR) {
    return unsupported(L"InheritsFrom");
}
HRESULT STDMETHODCALLTYPE class_object::GetMethod(LPCWSTR, LONG, IWbemClassObject** in,
                                                  IWbemClassObject** out) {
    if (in)
        *in = nullptr;
    if (out)
        *out = nullptr;
    return unsupported(L"GetMethod");
}
HRESULT STDMETHODCALLTYPE class_object::PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) {
    return unsupported(L"PutMethod");
}
HRESULT STDMETHODCALLTYPE class_object::DeleteMethod(LPCWSTR) {
    return unsupported(L"DeleteMethod");
}
// The classes have no methods: an enumeration of them ends at once (clients such as Wine's scripting layer
// enumerate them with the properties).
HRESULT STDMETHODCALLTYPE class_object::BeginMethodEnumeration(LONG) {
    return WBEM_S_NO_ERROR;
}
HRESULT STDMETHODCALLTYPE class_object::NextMethod(LONG, BSTR* name, IWbemClassObject** in,
                                                   IWbemClassObject** out) {
    if (name)
        *name = nullptr;
    if (in)
        *in = nullptr;
    if (out)
        *out = nullptr;
    return WBEM_S_NO_MORE_DATA;
}
HRESULT STDMETHODCALLTYPE class_object::EndMethodEnumeration() {
    return WBEM_S_NO_ERROR;
}
HRESULT STDMETHODCALLTYPE class_object::GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet** out) {
    if (out)
        *out = nullptr;
    return unsupported(L"GetMethodQualifierSet");
}
HRESULT STDMETHODCALLTYPE class_object::GetMethodOrigin(LPCWSTR, BSTR* class_name) {
    if (class_name)
        *class_name = nullptr;
    return unsupported(L"GetMethodOrigin");
}

}  // namespace seccenter
