// Bases for the objects of the WMI stand-in: reference counting, and E_NOTIMPL for the methods that no monitor calls.
#pragma once

#include <wbemidl.h>

#include <atomic>

namespace sim {

template <typename Interface>
class ComObject : public Interface {
public:
    virtual ~ComObject() = default;

    HRESULT QueryInterface(const IID& id, void** object) override
    {
        if (id != __uuidof(Interface) && id != __uuidof(IUnknown)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }

    ULONG AddRef() override { return ++m_references; }

    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    std::atomic<ULONG> m_references = 1;
};

// clang-format off
#define SIM_UNUSED(method, ...) HRESULT method(__VA_ARGS__) override { return E_NOTIMPL; }
// clang-format on

struct ClassObjectBase : ComObject<IWbemClassObject> {
    SIM_UNUSED(GetQualifierSet, IWbemQualifierSet**)
    SIM_UNUSED(Put, LPCWSTR, LONG, VARIANT*, CIMTYPE)
    SIM_UNUSED(Delete, LPCWSTR)
    SIM_UNUSED(GetNames, LPCWSTR, LONG, VARIANT*, SAFEARRAY**)
    SIM_UNUSED(BeginEnumeration, LONG)
    SIM_UNUSED(Next, LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*)
    SIM_UNUSED(EndEnumeration)
    SIM_UNUSED(GetPropertyQualifierSet, LPCWSTR, IWbemQualifierSet**)
    SIM_UNUSED(Clone, IWbemClassObject**)
    SIM_UNUSED(GetObjectText, LONG, BSTR*)
    SIM_UNUSED(SpawnDerivedClass, LONG, IWbemClassObject**)
    SIM_UNUSED(SpawnInstance, LONG, IWbemClassObject**)
    SIM_UNUSED(CompareTo, LONG, IWbemClassObject*)
    SIM_UNUSED(GetPropertyOrigin, LPCWSTR, BSTR*)
    SIM_UNUSED(InheritsFrom, LPCWSTR)
    SIM_UNUSED(GetMethod, LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**)
    SIM_UNUSED(PutMethod, LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*)
    SIM_UNUSED(DeleteMethod, LPCWSTR)
    SIM_UNUSED(BeginMethodEnumeration, LONG)
    SIM_UNUSED(NextMethod, LONG, BSTR*, IWbemClassObject**, IWbemClassObject**)
    SIM_UNUSED(EndMethodEnumeration)
    SIM_UNUSED(GetMethodQualifierSet, LPCWSTR, IWbemQualifierSet**)
    SIM_UNUSED(GetMethodOrigin, LPCWSTR, BSTR*)
};

struct ServicesBase : ComObject<IWbemServices> {
    SIM_UNUSED(OpenNamespace, BSTR, LONG, IWbemContext*, IWbemServices**, IWbemCallResult**)
    SIM_UNUSED(CancelAsyncCall, IWbemObjectSink*)
    SIM_UNUSED(QueryObjectSink, LONG, IWbemObjectSink**)
    SIM_UNUSED(GetObject, BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**)
    SIM_UNUSED(GetObjectAsync, BSTR, LONG, IWbemContext*, IWbemObjectSink*)
    SIM_UNUSED(PutClass, IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**)
    SIM_UNUSED(PutClassAsync, IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*)
    SIM_UNUSED(DeleteClass, BSTR, LONG, IWbemContext*, IWbemCallResult**)
    SIM_UNUSED(DeleteClassAsync, BSTR, LONG, IWbemContext*, IWbemObjectSink*)
    SIM_UNUSED(CreateClassEnum, BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
    SIM_UNUSED(CreateClassEnumAsync, BSTR, LONG, IWbemContext*, IWbemObjectSink*)
    SIM_UNUSED(PutInstance, IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**)
    SIM_UNUSED(PutInstanceAsync, IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*)
    SIM_UNUSED(DeleteInstance, BSTR, LONG, IWbemContext*, IWbemCallResult**)
    SIM_UNUSED(DeleteInstanceAsync, BSTR, LONG, IWbemContext*, IWbemObjectSink*)
    SIM_UNUSED(CreateInstanceEnum, BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
    SIM_UNUSED(CreateInstanceEnumAsync, BSTR, LONG, IWbemContext*, IWbemObjectSink*)
    SIM_UNUSED(ExecQuery, BSTR, BSTR, LONG, IWbemContext*, IEnumWbemClassObject**)
    SIM_UNUSED(ExecQueryAsync, BSTR, BSTR, LONG, IWbemContext*, IWbemObjectSink*)
    SIM_UNUSED(ExecNotificationQueryAsync, BSTR, BSTR, LONG, IWbemContext*, IWbemObjectSink*)
    SIM_UNUSED(ExecMethod, BSTR, BSTR, LONG, IWbemContext*, IWbemClassObject*, IWbemClassObject**, IWbemCallResult**)
    SIM_UNUSED(ExecMethodAsync, BSTR, BSTR, LONG, IWbemContext*, IWbemClassObject*, IWbemObjectSink*)
};

struct EnumeratorBase : ComObject<IEnumWbemClassObject> {
    SIM_UNUSED(Reset)
    SIM_UNUSED(NextAsync, ULONG, IWbemObjectSink*)
    SIM_UNUSED(Clone, IEnumWbemClassObject**)
    SIM_UNUSED(Skip, LONG, ULONG)
};

struct ContextBase : ComObject<IWbemContext> {
    SIM_UNUSED(Clone, IWbemContext**)
    SIM_UNUSED(GetNames, LONG, SAFEARRAY**)
    SIM_UNUSED(BeginEnumeration, LONG)
    SIM_UNUSED(Next, LONG, BSTR*, VARIANT*)
    SIM_UNUSED(EndEnumeration)
    SIM_UNUSED(GetValue, LPCWSTR, LONG, VARIANT*)
    SIM_UNUSED(DeleteValue, LPCWSTR, LONG)
    SIM_UNUSED(DeleteAll)
};

struct TextSourceBase : ComObject<IWbemObjectTextSrc> {
    SIM_UNUSED(CreateFromText, LONG, BSTR, ULONG, IWbemContext*, IWbemClassObject**)
};

#undef SIM_UNUSED

} // namespace sim
