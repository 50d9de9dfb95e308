#include "services.h"

#include <wrl/client.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "class_object.h"
#include "common/text.h"
#include "common/wmi_store.h"
#include "instance_enum.h"
#include "instances.h"
#include "object_path.h"
#include "wmi_calls.h"
#include "wql_query.h"

namespace seccenter {

namespace {

constexpr const wchar_t* interface_name = L"IWbemServices";

// Goes through not_supported and so through serve: the call is journaled, and a script may give it
// another answer.
HRESULT unsupported(const wchar_t* method) noexcept {
    return not_supported(interface_name, method);
}

// Called before serve, so the caller finds null even when a script answers and the body is
// skipped. A null out is accepted here; the bodies that need one reject it themselves.
template <class T>
void clear_out(T** out) {
    if (out)
        *out = nullptr;
}

// Takes the length from the BSTR, so embedded NULs stay in the text; a null BSTR becomes an empty
// string.
std::wstring bstr_text(BSTR text) {
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

// The instance's key as it was Put; nothing when it is missing or null.
std::optional<std::wstring> key_of(const std::vector<wmi_property>& properties) {
    for (const wmi_property& property : properties) {
        // The type test turns a null key into no key. An empty VT_BSTR still counts as present and
        // is left for storable_key to judge.
        if (property.name == key_property && property.type == VT_BSTR)
            return property.value;
    }
    return std::nullopt;
}

std::optional<wmi_put_mode> put_mode(LONG flags) {
    // The two low bits hold the mode, 0, 1 or 2, and the other flags are ignored: 0x12 & 3 = 2
    // gives create_only. The value 3 matches no case, and PutInstance answers it with
    // WBEM_E_INVALID_PARAMETER.
    switch (flags & 3) {
        case WBEM_FLAG_CREATE_OR_UPDATE:
            return wmi_put_mode::create_or_update;
        case WBEM_FLAG_UPDATE_ONLY:
            return wmi_put_mode::update_only;
        case WBEM_FLAG_CREATE_ONLY:
            return wmi_put_mode::create_only;
    }
    return std::nullopt;
}

// Whether a product may write here: not in the published view, which Security Center fills itself.
bool writable(security_center_namespace which) {
    // False just for security_center2 while the published view is on; another namespace is
    // writable in either view.
    return which != security_center_namespace::security_center2 || !published_view();
}

// The class's instances that satisfy the condition, as an enumerator, each showing the listed properties
// (all for an empty list); `count` tells how many.
HRESULT enumerate(security_center_namespace which, const wmi_class_schema& schema,
                  const std::vector<std::wstring>& listed, const std::optional<wql_condition>& where,
                  IEnumWbemClassObject** out, std::size_t& count) {
    const wmi_property_schema* tested = nullptr;
    if (where && !(tested = find_property(schema, where->property)))
        return WBEM_E_INVALID_QUERY;
    std::vector<const wmi_property_schema*> selection;
    for (const std::wstring& name : listed) {
        const wmi_property_schema* property = find_property(schema, name);
        if (!property)
            return WBEM_E_INVALID_QUERY;
        selection.push_back(property);
    }
    // Shown in the class's order, each once.
    std::vector<const wmi_property_schema*> shown;
    for (const wmi_property_schema& property : schema.properties) {
        if (std::find(selection.begin(), selection.end(), &property) != selection.end())
            shown.push_back(&property);
    }
    auto objects = std::make_shared<instance_enum::instances>();
    for (std::vector<wmi_property>& properties : instances_of(which, schema)) {
        if (tested) {
            const std::wstring* value = nullptr;
            for (const wmi_property& property : properties) {
                if (property.name == tested->name && property.type != VT_NULL)
                    value = &property.value;
            }
            if (!satisfies(*where, value, tested->type == CIM_BOOLEAN))
                continue;
        }
        Microsoft::WRL::ComPtr<IWbemClassObject> object;
        object.Attach(class_object::create_instance(which, schema, std::move(properties), shown));
        if (!object)
            return WBEM_E_OUT_OF_MEMORY;
        objects->push_back(std::move(object));
    }
    count = objects->size();
    *out = instance_enum::create(std::move(objects));
    return *out ? WBEM_S_NO_ERROR : WBEM_E_OUT_OF_MEMORY;
}

}  // namespace

services* services::create(security_center_namespace name_space) noexcept {
    return new (std::nothrow) services(name_space);
}

services::services(security_center_namespace name_space) : name_space_(name_space) {
    ++wmi_objects_in_use;
}

services::~services() {
    --wmi_objects_in_use;
}

HRESULT STDMETHODCALLTYPE services::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWbemServices)) {
        *out = static_cast<IWbemServices*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualIID(iid, IID_IClientSecurity)) {
        *out = static_cast<IClientSecurity*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE services::QueryBlanket(IUnknown*, DWORD* authn_service, DWORD* authz_service,
                                                 OLECHAR** server_principal, DWORD* authn_level,
                                                 DWORD* impersonation, void** auth_info,
                                                 DWORD* capabilities) {
    if (authn_service)
        *authn_service = authn_service_;
    if (authz_service)
        *authz_service = authz_service_;
    if (server_principal)
        *server_principal = nullptr;
    if (authn_level)
        *authn_level = authn_level_;
    if (impersonation)
        *impersonation = impersonation_;
    if (auth_info)
        *auth_info = nullptr;
    if (capabilities)
        *capabilities = capabilities_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE services::SetBlanket(IUnknown*, DWORD authn_service, DWORD authz_service, OLECHAR*,
                                               DWORD authn_level, DWORD impersonation, void*,
                                               DWORD capabilities) {
    return serve(
        L"IClientSecurity", L"SetBlanket",
        [&] {
            return format(L"authn=%ld, authz=%ld, level=%ld, impersonation=%ld, capabilities=0x%lx",
                          static_cast<long>(authn_service), static_cast<long>(authz_service),
                          static_cast<long>(authn_level), static_cast<long>(impersonation), capabilities);
        },
        [&](std::wstring&) -> HRESULT {
            authn_service_ = authn_service;
            authz_service_ = authz_service;
            authn_level_ = authn_level;
            impersonation_ = impersonation;
            capabilities_ = capabilities;
            return S_OK;
        });
}

// In process the connection is its own proxy: the copy is the connection.
HRESULT STDMETHODCALLTYPE services::CopyProxy(IUnknown*, IUnknown** copy) {
    if (!copy)
        return E_POINTER;
    *copy = static_cast<IWbemServices*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE services::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE services::Release() {
    // The new count is kept in a local, because references_ no longer exists after delete this.
    const ULONG left = --references_;
    if (left == 0)
        delete this;  // a COM object ends itself with its last reference
    return left;
}

HRESULT STDMETHODCALLTYPE services::GetObject(const BSTR path, LONG flags, IWbemContext*,
                                              IWbemClassObject** out, IWbemCallResult** result) {
    clear_out(result);
    return serve(
        interface_name, L"GetObject",
        [&] { return format(L"path=%s, flags=%ld", quoted(path).c_str(), flags); },
        [&](std::wstring&) -> HRESULT {
            if (!out || !path)
                return WBEM_E_INVALID_PARAMETER;
            *out = nullptr;
            // Tested before parsing, since the parser would reject an empty path as malformed and
            // the caller would get a different answer.
            if (SysStringLen(path) == 0)
                return WBEM_E_NOT_SUPPORTED;  // the stand-in makes no empty classes
            const std::optional<object_path> parsed = parse_object_path(bstr_text(path));
            if (!parsed)
                return WBEM_E_INVALID_OBJECT_PATH;
            const wmi_class_schema* schema = find_class(name_space_, parsed->class_name);
            if (!schema)
                return WBEM_E_INVALID_CLASS;
            // Checked after the class, so an instance path of an unknown class gives
            // WBEM_E_INVALID_CLASS and one of a known class WBEM_E_NOT_SUPPORTED.
            if (parsed->has_key)
                return WBEM_E_NOT_SUPPORTED;  // instances are shown by wscctl, not read back through WMI
            class_object* object = class_object::create(name_space_, *schema, false);
            if (!object)
                return WBEM_E_OUT_OF_MEMORY;
            *out = object;
            return WBEM_S_NO_ERROR;
        });
}

HRESULT STDMETHODCALLTYPE services::PutInstance(IWbemClassObject* instance, LONG flags, IWbemContext*,
                                                IWbemCallResult** result) {
    clear_out(result);
    Microsoft::WRL::ComPtr<IWbemClassObject> own;
    if (instance)
        instance->QueryInterface(iid_standin_class_object, reinterpret_cast<void**>(own.GetAddressOf()));
    const auto* object = static_cast<const class_object*>(own.Get());
    return serve(
        interface_name, L"PutInstance",
        [&] {
            if (!object)
                return format(L"%s, flags=%ld", instance ? L"(not a Security Center object)" : L"(null)",
                              flags);
            const std::optional<std::wstring> key = key_of(object->properties());
            return format(L"class=%s, instanceGuid=%s, flags=%ld", object->schema().name,
                          key ? quoted(key->c_str()).c_str() : L"(null)", flags);
        },
        [&](std::wstring&) -> HRESULT {
            // Comes first, so in the published view even a null or foreign object gets
            // WBEM_E_ACCESS_DENIED.
            if (!writable(name_space_))
                return WBEM_E_ACCESS_DENIED;  // Security Center publishes, products do not write
            if (!object)
                return WBEM_E_INVALID_PARAMETER;
            if (!object->is_instance())
                return WBEM_E_INVALID_OPERATION;
            // The object may have been made for another namespace, so its class is looked up again
            // in this connection's one.
            if (!find_class(name_space_, object->schema().name))
                return WBEM_E_INVALID_CLASS;
            const std::optional<wmi_put_mode> mode = put_mode(flags);
            if (!mode)
                return WBEM_E_INVALID_PARAMETER;
            // The record is filled before its key is checked. Nothing is stored until
            // put_wmi_instance, so the early returns below leave the store as it was.
            wmi_instance written;
            written.name_space = namespace_name(name_space_);
            written.class_name = object->schema().name;
            written.properties = object->properties();
            const std::optional<std::wstring> key = key_of(written.properties);
            if (!key)
                return WBEM_E_ILLEGAL_NULL;
            if (!storable_key(*key))
                return WBEM_E_INVALID_PARAMETER;
            written.instance_guid = *key;
            switch (put_wmi_instance(written, *mode)) {
                case wmi_put_result::written:
                    return WBEM_S_NO_ERROR;
                case wmi_put_result::already_exists:
                    return WBEM_E_ALREADY_EXISTS;
                case wmi_put_result::not_found:
                    // Leaves the switch for the return after it, which also gives the lambda an
                    // answer on the path where no case returns.
                    break;
            }
            return WBEM_E_NOT_FOUND;
        });
}

HRESULT STDMETHODCALLTYPE services::DeleteInstance(const BSTR path, LONG flags, IWbemContext*,
                                                   IWbemCallResult** result) {
    clear_out(result);
    return serve(
        interface_name, L"DeleteInstance",
        [&] { return format(L"path=%s, flags=%ld", quoted(path).c_str(), flags); },
        [&](std::wstring&) -> HRESULT {
            if (!writable(name_space_))
                return WBEM_E_ACCESS_DENIED;
            if (!path)
                return WBEM_E_INVALID_PARAMETER;
            const std::optional<object_path> parsed = parse_object_path(bstr_text(path));
            // A bare class name parses well but names no instance, so it is refused here together
            // with malformed paths.
            if (!parsed || !parsed->has_key)
                return WBEM_E_INVALID_OBJECT_PATH;
            const wmi_class_schema* schema = find_class(name_space_, parsed->class_name);
            if (!schema)
                return WBEM_E_INVALID_CLASS;
            // The key's name may be left out; when given, it is compared without regard to case,
            // so INSTANCEGUID is accepted.
            if (!parsed->key_name.empty() &&
                CompareStringOrdinal(parsed->key_name.c_str(), -1, key_property, -1, TRUE) != CSTR_EQUAL)
                return WBEM_E_INVALID_OBJECT_PATH;  // instanceGuid is the only key
            // PutInstance refuses such keys, so the answer is given without asking the store.
            if (!storable_key(parsed->key_value))
                return WBEM_E_NOT_FOUND;
            // Passes the schema's spelling of the class, as PutInstance does, not the caller's, so
            // both name the same record.
            return delete_wmi_instance(namespace_name(name_space_), schema->name, parsed->key_value)
                       ? WBEM_S_NO_ERROR
                       : WBEM_E_NOT_FOUND;
        });
}

HRESULT STDMETHODCALLTYPE services::OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices** out,
                                                  IWbemCallResult** result) {
    clear_out(out);
    clear_out(result);
    return unsupported(L"OpenNamespace");
}
HRESULT STDMETHODCALLTYPE services::CancelAsyncCall(IWbemObjectSink*) {
    return unsupported(L"CancelAsyncCall");
}
HRESULT STDMETHODCALLTYPE services::QueryObjectSink(LONG, IWbemObjectSink** out) {
    clear_out(out);
    return unsupported(L"QueryObjectSink");
}
HRESULT STDMETHODCALLTYPE services::GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) {
    return unsupported(L"GetObjectAsync");
}
HRESULT STDMETHODCALLTYPE services::PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                             IWbemCallResult** result) {
    clear_out(result);
    return unsupported(L"PutClass");
}
HRESULT STDMETHODCALLTYPE services::PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) {
    return unsupported(L"PutClassAsync");
}
HRESULT STDMETHODCALLTYPE services::DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult** result) {
    clear_out(result);
    return unsupported(L"DeleteClass");
}
HRESULT STDMETHODCALLTYPE services::DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) {
    return unsupported(L"DeleteClassAsync");
}
HRESULT STDMETHODCALLTYPE services::CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject** out) {
    clear_out(out);
    return unsupported(L"CreateClassEnum");
}
HRESULT STDMETHODCALLTYPE services::CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) {
    return unsupported(L"CreateClassEnumAsync");
}
HRESULT STDMETHODCALLTYPE services::PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                                     IWbemObjectSink*) {
    return unsupported(L"PutInstanceAsync");
}
HRESULT STDMETHODCALLTYPE services::DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) {
    return unsupported(L"DeleteInstanceAsync");
}
HRESULT STDMETHODCALLTYPE services::CreateInstanceEnum(const BSTR filter, LONG flags, IWbemContext*,
                                                       IEnumWbemClassObject** out) {
    clear_out(out);
    return serve(
        interface_name, L"CreateInstanceEnum",
        [&] { return format(L"class=%s, flags=%ld", quoted(filter).c_str(), flags); },
        [&](std::wstring& arguments) -> HRESULT {
            if (!out || !filter)
                return WBEM_E_INVALID_PARAMETER;
            const wmi_class_schema* schema = find_class(name_space_, filter);
            if (!schema)
                return WBEM_E_INVALID_CLASS;
            std::size_t count = 0;
            const HRESULT result = enumerate(name_space_, *schema, {}, std::nullopt, out, count);
            if (SUCCEEDED(result))
                arguments += format(L", out instances=%u", static_cast<unsigned>(count));
            return result;
        });
}
HRESULT STDMETHODCALLTYPE services::CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*,
                                                            IWbemObjectSink*) {
    return unsupported(L"CreateInstanceEnumAsync");
}
HRESULT STDMETHODCALLTYPE services::ExecQuery(const BSTR language, const BSTR query, LONG flags,
                                              IWbemContext*, IEnumWbemClassObject** out) {
    clear_out(out);
    return serve(
        interface_name, L"ExecQuery",
        [&] {
            return format(L"language=%s, query=%s, flags=%ld", quoted(language).c_str(),
                          quoted(query).c_str(), flags);
        },
        [&](std::wstring& arguments) -> HRESULT {
            if (!out || !language || !query)
                return WBEM_E_INVALID_PARAMETER;
            if (CompareStringOrdinal(language, -1, L"WQL", -1, TRUE) != CSTR_EQUAL)
                return WBEM_E_INVALID_QUERY_TYPE;
            // The text ends at its first NUL: Wine's scripting layer (InstancesOf) passes one inside the
            // BSTR's length.
            const std::optional<wql_query> parsed = parse_wql(query);
            if (!parsed)
                return WBEM_E_INVALID_QUERY;
            const wmi_class_schema* schema = find_class(name_space_, parsed->class_name);
            if (!schema)
                return WBEM_E_INVALID_CLASS;
            std::size_t count = 0;
            const HRESULT result =
                enumerate(name_space_, *schema, parsed->properties, parsed->where, out, count);
            if (SUCCEEDED(result))
                arguments += format(L", out instances=%u", static_cast<unsigned>(count));
            return result;
        });
}
HRESULT STDMETHODCALLTYPE services::ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                   IWbemObjectSink*) {
    return unsupported(L"ExecQueryAsync");
}
HRESULT STDMETHODCALLTYPE services::ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                          IEnumWbemClassObject** out) {
    clear_out(out);
    return unsupported(L"ExecNotificationQuery");
}
HRESULT STDMETHODCALLTYPE services::ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                               IWbemObjectSink*) {
    return unsupported(L"ExecNotificationQueryAsync");
}
HRESULT STDMETHODCALLTYPE services::ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                               IWbemClassObject** out, IWbemCallResult** result) {
    clear_out(out);
    clear_out(result);
    return unsupported(L"ExecMethod");
}
HRESULT STDMETHODCALLTYPE services::ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                    IWbemClassObject*, IWbemObjectSink*) {
    return unsupported(L"ExecMethodAsync");
}

}  // namespace seccenter
