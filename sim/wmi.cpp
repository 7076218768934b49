#include "sim/wmi.h"

#include "foundation/lock.h"
#include "foundation/owners.h"
#include "sim/wmi_interfaces.h"

#include <deque>

namespace sim {

using orvane::ScopedLock;

namespace {

struct RunningQuery {
    const std::wstring wmiNamespace;
    const std::wstring text;
    const orvane::UniqueHandle changed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::deque<IWbemClassObject*> events;
    HRESULT failure = S_OK;
};

} // namespace

struct WmiState {
    orvane::CLockEvent lock; // also guards the running queries' fields
    std::function<HRESULT(WmiStep)> hook;
    std::vector<RunningQuery*> queries;
    std::vector<std::string> released;
    std::atomic<size_t> liveObjects;
    std::atomic<size_t> eventsInFlight;

    HRESULT Step(WmiStep step, bool argumentsAreRight)
    {
        const auto ask = [this] {
            const ScopedLock guard(lock);
            return hook;
        }();
        return !argumentsAreRight ? E_INVALIDARG : ask ? ask(step) : S_OK;
    }
};

namespace {

// Goes by the length that a BSTR carries, so a plain string in its place does not pass.
std::wstring TextOf(BSTR text)
{
    return text ? std::wstring(text, SysStringLen(text)) : L"";
}

class ClassObject : public ClassObjectBase {
public:
    ClassObject(WmiState& state, WmiObject content) : m_state(state), m_content(std::move(content))
    {
        ++m_state.eventsInFlight;
    }
    ~ClassObject() override { --m_state.eventsInFlight; }

    [[nodiscard]] const WmiObject& Content() const { return m_content; }

    HRESULT Get(LPCWSTR name, LONG, VARIANT* result, CIMTYPE*, LONG*) override
    {
        const auto property = m_content.properties.find(name);
        if (property == m_content.properties.end()) {
            return WBEM_E_NOT_FOUND;
        }
        if (const auto* text = std::get_if<std::wstring>(&property->second)) {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(text->c_str());
        } else if (const auto* number = std::get_if<int32_t>(&property->second)) {
            result->vt = VT_I4;
            result->lVal = *number;
        } else {
            result->vt = VT_UNKNOWN;
            result->punkVal = new ClassObject(m_state, *std::get<std::shared_ptr<const WmiObject>>(property->second));
        }
        return S_OK;
    }

private:
    WmiState& m_state;
    const WmiObject m_content;
};

// One of the objects that a monitor keeps for as long as its query runs.
template <typename Base>
class Counted : public Base {
public:
    Counted(WmiState& state, const char* kind) : m_state(state), m_kind(kind) { ++m_state.liveObjects; }
    ~Counted() override
    {
        const ScopedLock lock(m_state.lock);
        m_state.released.emplace_back(m_kind);
        --m_state.liveObjects;
    }

protected:
    WmiState& m_state;

private:
    const char* const m_kind;
};

class Enumerator : public Counted<EnumeratorBase> {
public:
    Enumerator(WmiState& state, std::wstring wmiNamespace, std::wstring text)
        : Counted(state, "enumerator"), m_query{std::move(wmiNamespace), std::move(text)}
    {
        const ScopedLock lock(m_state.lock);
        m_state.queries.push_back(&m_query);
    }

    ~Enumerator() override
    {
        const ScopedLock lock(m_state.lock);
        std::erase(m_state.queries, &m_query);
        for (IWbemClassObject* event : m_query.events) {
            event->Release();
        }
    }

    HRESULT Next(LONG timeoutMs, ULONG count, IWbemClassObject** objects, ULONG* returned) override
    {
        *returned = 0;
        if (count != 1) {
            return E_INVALIDARG;
        }
        do {
            const ScopedLock lock(m_state.lock);
            if (FAILED(m_query.failure)) {
                return m_query.failure;
            }
            if (!m_query.events.empty()) {
                objects[0] = m_query.events.front();
                m_query.events.pop_front();
                *returned = 1;
                return WBEM_S_NO_ERROR;
            }
        } while (WaitForSingleObject(m_query.changed.Get(), timeoutMs) == WAIT_OBJECT_0);
        return WBEM_S_TIMEDOUT;
    }

private:
    RunningQuery m_query;
};

class Services : public Counted<ServicesBase> {
public:
    Services(WmiState& state, std::wstring wmiNamespace)
        : Counted(state, "services"), m_namespace(std::move(wmiNamespace))
    {}

    void NoteProxyBlanket() { m_hasBlanket = true; }

    HRESULT ExecNotificationQuery(BSTR language, BSTR query, LONG flags, IWbemContext* context,
                                  IEnumWbemClassObject** enumerator) override
    {
        const HRESULT result =
            m_state.Step(WmiStep::Query, m_hasBlanket && TextOf(language) == L"WQL" && flags == 0x30 && !context);
        *enumerator = SUCCEEDED(result) ? new Enumerator(m_state, m_namespace, TextOf(query)) : nullptr;
        return result;
    }

private:
    const std::wstring m_namespace;
    bool m_hasBlanket = false;
};

class Locator : public Counted<ComObject<IWbemLocator>> {
public:
    explicit Locator(WmiState& state) : Counted(state, "locator") {}

    HRESULT ConnectServer(BSTR resource, BSTR user, BSTR password, BSTR locale, LONG flags, BSTR authority,
                          IWbemContext* context, IWbemServices** services) override
    {
        const HRESULT result =
            m_state.Step(WmiStep::Connect, !user && !password && !locale && flags == 0 && !authority && !context);
        *services = SUCCEEDED(result) ? new Services(m_state, TextOf(resource)) : nullptr;
        return result;
    }
};

class Context : public Counted<ContextBase> {
public:
    explicit Context(WmiState& state) : Counted(state, "context") {}

    [[nodiscard]] bool ExcludesSystemProperties() const { return m_excludes; }

    HRESULT SetValue(LPCWSTR name, LONG flags, VARIANT* value) override
    {
        m_excludes = std::wstring_view(name) == L"ExcludeSystemProperties" && value->vt == VT_BOOL &&
                     value->boolVal == VARIANT_TRUE;
        return m_state.Step(WmiStep::ContextValue, flags == 0);
    }

private:
    bool m_excludes = false;
};

class TextSource : public Counted<TextSourceBase> {
public:
    explicit TextSource(WmiState& state) : Counted(state, "text source") {}

    HRESULT GetText(LONG flags, IWbemClassObject* object, ULONG format, IWbemContext* context, BSTR* result) override
    {
        if (flags != 0 || format != 2 || !context || !static_cast<Context*>(context)->ExcludesSystemProperties()) {
            return E_INVALIDARG;
        }
        const std::optional<std::wstring>& text = static_cast<ClassObject*>(object)->Content().text;
        *result = text ? SysAllocString(text->c_str()) : nullptr;
        return text ? S_OK : WBEM_E_FAILED;
    }
};

template <typename Object>
HRESULT Create(WmiState& state, WmiStep step, bool argumentsAreRight, const IID& interfaceId, void** object)
{
    *object = nullptr;
    HRESULT result = state.Step(step, argumentsAreRight);
    if (SUCCEEDED(result)) {
        auto* created = new Object(state);
        result = created->QueryInterface(interfaceId, object);
        created->Release();
    }
    return result;
}

size_t Raise(WmiState& state, std::wstring_view wmiNamespace, std::wstring_view eventClass, const WmiObject& event)
{
    const ScopedLock lock(state.lock);
    size_t count = 0;
    for (RunningQuery* query : state.queries) {
        if (query->wmiNamespace == wmiNamespace && query->text.find(eventClass) != std::wstring::npos) {
            query->events.push_back(new ClassObject(state, event));
            SetEvent(query->changed.Get());
            ++count;
        }
    }
    return count;
}

WmiObject Event(const wchar_t* eventClass, const wchar_t* target, const std::wstring& className,
                WmiProperties properties)
{
    properties.emplace(L"__CLASS", className);
    return {{{L"__CLASS", eventClass}, {target, Embedded(std::move(properties))}}, L"<" + className + L"/>"};
}

} // namespace

WmiValue Embedded(WmiProperties properties)
{
    return std::make_shared<const WmiObject>(WmiObject{std::move(properties)});
}

WmiObject InstanceCreated(const std::wstring& className, WmiProperties properties)
{
    return Event(L"__InstanceCreationEvent", L"TargetInstance", className, std::move(properties));
}

WmiObject ClassCreated(const std::wstring& className)
{
    return Event(L"__ClassCreationEvent", L"TargetClass", className, {});
}

WmiObject ClassModified(const std::wstring& className)
{
    return Event(L"__ClassModificationEvent", L"TargetClass", className, {});
}

Wmi::Wmi(HMODULE module)
    : m_state(std::make_shared<WmiState>()),
      m_initialize(module, this, &Wmi::Initialize),
      m_uninitialize(module, this, &Wmi::Uninitialize),
      m_initializeSecurity(module, this, &Wmi::InitializeSecurity),
      m_createInstance(module, this, &Wmi::CreateInstance),
      m_setProxyBlanket(module, this, &Wmi::SetProxyBlanket)
{}

void Wmi::OnStep(std::function<HRESULT(WmiStep)> hook)
{
    const ScopedLock lock(m_state->lock);
    m_state->hook = std::move(hook);
}

void Wmi::FailStep(WmiStep step, HRESULT result)
{
    OnStep([=](WmiStep reached) { return reached == step ? result : S_OK; });
}

size_t Wmi::RaiseInstanceEvent(std::wstring_view wmiNamespace, const WmiObject& event)
{
    return Raise(*m_state, wmiNamespace, L"FROM __InstanceCreationEvent", event);
}

size_t Wmi::RaiseClassEvent(std::wstring_view wmiNamespace, const WmiObject& event)
{
    return Raise(*m_state, wmiNamespace, L"FROM __ClassOperationEvent", event);
}

void Wmi::BreakQueries(HRESULT result)
{
    const ScopedLock lock(m_state->lock);
    for (RunningQuery* query : m_state->queries) {
        query->failure = result;
        SetEvent(query->changed.Get());
    }
}

std::vector<std::wstring> Wmi::Queries() const
{
    const ScopedLock lock(m_state->lock);
    std::vector<std::wstring> queries;
    for (const RunningQuery* query : m_state->queries) {
        queries.push_back(query->wmiNamespace + L": " + query->text);
    }
    return queries;
}

size_t Wmi::EventsInFlight() const
{
    return m_state->eventsInFlight;
}

size_t Wmi::LiveObjects() const
{
    return m_state->liveObjects;
}

std::vector<std::string> Wmi::Released() const
{
    const ScopedLock lock(m_state->lock);
    return m_state->released;
}

int Wmi::OpenApartments() const
{
    return m_apartments;
}

HRESULT Wmi::Initialize(void* reserved, DWORD model)
{
    HRESULT result = m_state->Step(WmiStep::Initialize, model == COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(result)) {
        result = m_initialize.Next(reserved, model);
        m_apartments += SUCCEEDED(result);
    }
    return result;
}

void Wmi::Uninitialize()
{
    m_uninitialize.Next();
    --m_apartments;
}

HRESULT Wmi::InitializeSecurity(void* descriptor, LONG serviceCount, SOLE_AUTHENTICATION_SERVICE* services, void*,
                                DWORD authentication, DWORD impersonation, void*, DWORD capabilities, void*)
{
    const HRESULT result =
        m_state->Step(WmiStep::Security, !descriptor && serviceCount == -1 && !services && authentication == 0 &&
                                             impersonation == 3 && capabilities == 0);
    return SUCCEEDED(result) && m_securityChosen.exchange(true) ? RPC_E_TOO_LATE : result;
}

HRESULT Wmi::CreateInstance(const CLSID& classId, IUnknown* outer, DWORD context, const IID& interfaceId, void** object)
{
    const bool plain = !outer && context == CLSCTX_INPROC_SERVER;
    if (classId == __uuidof(WbemLocator)) {
        return Create<Locator>(*m_state, WmiStep::Locator, plain, interfaceId, object);
    }
    if (classId == __uuidof(WbemContext)) {
        return Create<Context>(*m_state, WmiStep::Context, plain, interfaceId, object);
    }
    if (classId == __uuidof(WbemObjectTextSrc)) {
        return Create<TextSource>(*m_state, WmiStep::TextSource, plain, interfaceId, object);
    }
    return m_createInstance.Next(classId, outer, context, interfaceId, object);
}

HRESULT Wmi::SetProxyBlanket(IUnknown* proxy, DWORD service, DWORD authorization, OLECHAR*, DWORD authentication,
                             DWORD impersonation, void*, DWORD capabilities)
{
    IWbemServices* services = nullptr;
    if (SUCCEEDED(proxy->QueryInterface(IID_PPV_ARGS(&services)))) {
        static_cast<Services*>(services)->NoteProxyBlanket();
        services->Release();
    }
    return m_state->Step(WmiStep::ProxyBlanket, service == 10 && authorization == 0 && authentication == 3 &&
                                                    impersonation == 3 && capabilities == 0);
}

} // namespace sim
