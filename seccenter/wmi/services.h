/*
 * Declares the COM object a client holds after connecting to a Security Center namespace.
 * locator::ConnectServer makes it through create and passes the first reference on; from then on
 * AddRef and Release decide its life. The namespace given at creation is fixed and steers class
 * lookup, the right to write and access to the store. The signatures follow IWbemServices, so
 * unsupported methods have to be declared too, or the class would stay abstract.
 */
#pragma once
// A connection to one Security Center namespace (IWbemServices): GetObject of a class, PutInstance and
// DeleteInstance of the product's instances, kept in the stand-in's store (WBEM_E_ACCESS_DENIED in the
// published view, which Security Center fills), ExecQuery (WQL, wql_query.h) and CreateInstanceEnum of a
// class's instances (instances.h). Every other method answers WBEM_E_NOT_SUPPORTED.

#include <windows.h>
#include <wbemcli.h>

#include <atomic>

#include "wmi_schema.h"

namespace seccenter {

class services final : public IWbemServices {
public:
    // A new connection with one reference; null when memory is short.
    static services* create(security_center_namespace name_space) noexcept;

    // Knows IUnknown and IWbemServices. Another iid gives E_NOINTERFACE and a null pointer; a null
    // out gives E_POINTER.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // Returns the count that is left; at 0 the object has already been deleted.
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR name, LONG flags, IWbemContext* context,
                                            IWbemServices** out, IWbemCallResult** result) override;
    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* sink) override;
    HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG flags, IWbemObjectSink** out) override;
    // Answers a bare class name with a class object. An empty path, or a key on a known class,
    // gives WBEM_E_NOT_SUPPORTED; a malformed path gives WBEM_E_INVALID_OBJECT_PATH.
    HRESULT STDMETHODCALLTYPE GetObject(const BSTR path, LONG flags, IWbemContext* context,
                                        IWbemClassObject** out, IWbemCallResult** result) override;
    HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR path, LONG flags, IWbemContext* context,
                                             IWbemObjectSink* sink) override;
    HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject* object, LONG flags, IWbemContext* context,
                                       IWbemCallResult** result) override;
    HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject* object, LONG flags, IWbemContext* context,
                                            IWbemObjectSink* sink) override;
    HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR name, LONG flags, IWbemContext* context,
                                          IWbemCallResult** result) override;
    HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR name, LONG flags, IWbemContext* context,
                                               IWbemObjectSink* sink) override;
    HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR superclass, LONG flags, IWbemContext* context,
                                              IEnumWbemClassObject** out) override;
    HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR superclass, LONG flags, IWbemContext* context,
                                                   IWbemObjectSink* sink) override;
    HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject* instance, LONG flags, IWbemContext* context,
                                          IWbemCallResult** result) override;
    HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject* instance, LONG flags, IWbemContext* context,
                                               IWbemObjectSink* sink) override;
    // Needs a path with a key: a bare class gives WBEM_E_INVALID_OBJECT_PATH, and a key the store
    // does not hold WBEM_E_NOT_FOUND.
    HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR path, LONG flags, IWbemContext* context,
                                             IWbemCallResult** result) override;
    HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR path, LONG flags, IWbemContext* context,
                                                  IWbemObjectSink* sink) override;
    // filter is the class name and must not be null. A class without instances still succeeds,
    // with an enumerator over an empty list.
    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR filter, LONG flags, IWbemContext* context,
                                                 IEnumWbemClassObject** out) override;
    HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR filter, LONG flags, IWbemContext* context,
                                                      IWbemObjectSink* sink) override;
    // Takes WQL, in any letter case, as the language; a query that does not parse gives
    // WBEM_E_INVALID_QUERY.
    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG flags,
                                        IWbemContext* context, IEnumWbemClassObject** out) override;
    HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR language, const BSTR query, LONG flags,
                                             IWbemContext* context, IWbemObjectSink* sink) override;
    HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR language, const BSTR query, LONG flags,
                                                    IWbemContext* context,
                                                    IEnumWbemClassObject** out) override;
    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR language, const BSTR query, LONG flags,
                                                         IWbemContext* context,
                                                         IWbemObjectSink* sink) override;
    HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR path, const BSTR method, LONG flags,
                                         IWbemContext* context, IWbemClassObject* in, IWbemClassObject** out,
                                         IWbemCallResult** result) override;
    HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR path, const BSTR method, LONG flags,
                                              IWbemContext* context, IWbemClassObject* in,
                                              IWbemObjectSink* sink) override;

private:
    explicit services(security_center_namespace name_space);
    // Private, so code outside the class ends the object through Release. As the class is final,
    // delete this there needs no virtual destructor.
    ~services();

    // Starts at 1 for the creator; atomic, because COM clients may count references from several
    // threads.
    std::atomic<ULONG> references_{1};
    // Const, so methods running at the same time can read it without a lock.
    const security_center_namespace name_space_;
};

}  // namespace seccenter
