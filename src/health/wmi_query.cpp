#include "health/wmi_query.h"

#include "foundation/log.h"
#include "foundation/state.h"

namespace orvane {
namespace {

template <typename Interface>
HRESULT CreateInstance(const CLSID& classId, ComPtr<Interface>& object)
{
    return CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Interface),
                            reinterpret_cast<void**>(object.Put()));
}

Status FailStep(Status status, const wchar_t* message, HRESULT result)
{
    Log(kLogError, kWmiThreadName, L"%s Error code = 0x%x", message, result);
    return status;
}

} // namespace

WmiQuery::Apartment::~Apartment()
{
    // CoUninitialize unloads DLLs, and so needs the loader lock, which the thread that waits for this one holds during
    // process detach. COM then takes the apartment down when the thread exits.
    if (m_entered && !IsSet(StateFlag::InDetach)) {
        CoUninitialize();
    }
}

HRESULT WmiQuery::Apartment::Enter()
{
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    m_entered = SUCCEEDED(result);
    return result;
}

Status WmiQuery::Open(const wchar_t* wmiNamespace, const wchar_t* query)
{
    if (const Status status = InitializeCom(); Failed(status)) {
        return status;
    }
    if (const Status status = Connect(wmiNamespace); Failed(status)) {
        return status;
    }
    if (const Status status = CreateTextSource(); Failed(status)) {
        return status;
    }
    return Execute(query);
}

Status WmiQuery::InitializeCom()
{
    HRESULT result = m_apartment.Enter();
    if (FAILED(result)) {
        return FailStep(QNCE_ERROR_WMI_COM_INIT, L"Failed to initialize COM library.", result);
    }

    // A process chooses its security once, and the client or another monitor thread may have done so.
    result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                  nullptr, EOAC_NONE, nullptr);
    if (FAILED(result) && result != RPC_E_TOO_LATE) {
        return FailStep(QNCE_ERROR_WMI_SECURITY, L"Failed to initialize security.", result);
    }
    return QNCE_SUCCESS;
}

Status WmiQuery::Connect(const wchar_t* wmiNamespace)
{
    HRESULT result = CreateInstance(CLSID_WbemLocator, m_locator);
    if (FAILED(result)) {
        return FailStep(QNCE_ERROR_WMI_LOCATOR, L"Failed to create IWbemLocator object.", result);
    }

    const UniqueBstr resource(SysAllocString(wmiNamespace));
    result = resource ? m_locator->ConnectServer(resource.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                 m_services.Put())
                      : E_OUTOFMEMORY;
    if (FAILED(result)) {
        return FailStep(QNCE_ERROR_WMI_CONNECT, L"Could not connect.", result);
    }
    Log(kLogDebug, kWmiThreadName, L"Connected to %s WMI namespace", wmiNamespace);

    result = CoSetProxyBlanket(m_services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(result)) {
        return FailStep(QNCE_ERROR_WMI_PROXY_BLANKET, L"Could not set proxy blanket.", result);
    }
    return QNCE_SUCCESS;
}

Status WmiQuery::CreateTextSource()
{
    Variant yes;
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    if (FAILED(CreateInstance(CLSID_WbemContext, m_context)) ||
        FAILED(m_context->SetValue(L"ExcludeSystemProperties", 0, &yes))) {
        return QNCE_ERROR_WMI_CONTEXT;
    }
    return FAILED(CreateInstance(CLSID_WbemObjectTextSrc, m_textSource)) ? QNCE_ERROR_WMI_TEXT_SOURCE : QNCE_SUCCESS;
}

Status WmiQuery::Execute(const wchar_t* query)
{
    constexpr long kFlags = WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY;

    const UniqueBstr language(SysAllocString(L"WQL"));
    const UniqueBstr text(SysAllocString(query));
    const HRESULT result = language && text ? m_services->ExecNotificationQuery(language.Get(), text.Get(), kFlags,
                                                                                nullptr, m_enumerator.Put())
                                            : E_OUTOFMEMORY;
    return FAILED(result) ? FailStep(QNCE_ERROR_WMI_QUERY, L"ExecNotificationQuery failes.", result) : QNCE_SUCCESS;
}

HRESULT WmiQuery::Next(long timeoutMs, ComPtr<IWbemClassObject>& event)
{
    IWbemClassObject* object = nullptr;
    ULONG count = 0;
    const HRESULT result = m_enumerator->Next(timeoutMs, 1, &object, &count);
    event.Reset(count != 0 ? object : nullptr);
    return result;
}

std::wstring WmiQuery::ObjectText(IWbemClassObject& object) const
{
    UniqueBstr text;
    const HRESULT result = m_textSource->GetText(0, &object, WMI_OBJ_TEXT_WMI_DTD_2_0, m_context.Get(), text.Put());
    return SUCCEEDED(result) && text ? text.Get() : L"";
}

} // namespace orvane
