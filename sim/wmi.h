// Plays Windows Management Instrumentation, whose notification queries Wine lacks. It refuses calls with arguments
// that the real service would not be given by a sound monitor, and keeps count of what has not been given back.
#pragma once

#include "sim/redirect.h"

#include <objbase.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sim {

struct WmiObject;
using WmiValue = std::variant<std::wstring, int32_t, std::shared_ptr<const WmiObject>>;
using WmiProperties = std::map<std::wstring, WmiValue>;

struct WmiObject {
    WmiProperties properties;
    std::optional<std::wstring> text; // what the text source makes of it; without one it fails
};

WmiValue Embedded(WmiProperties properties);

// Events as the service raises them. The text of each is "<", the target's class, and "/>".
WmiObject InstanceCreated(const std::wstring& className, WmiProperties properties = {});
WmiObject ClassCreated(const std::wstring& className);
WmiObject ClassModified(const std::wstring& className);

inline constexpr wchar_t kSubscriptionNamespace[] = L"root\\subscription";
inline constexpr wchar_t kDefaultNamespace[] = L"root\\default";

// The calls by which a monitor sets a query up, in their order.
enum class WmiStep {
    Initialize,
    Security,
    Locator,
    Connect,
    ProxyBlanket,
    Context,
    ContextValue,
    TextSource,
    Query,
};

struct WmiState;

// It must outlive the module's monitor threads. Any thread may use it.
class Wmi {
public:
    explicit Wmi(HMODULE module);

    // Asked before every step, on the monitor's thread. It may block, and a failure becomes the step's result.
    void OnStep(std::function<HRESULT(WmiStep)> hook);
    void FailStep(WmiStep step, HRESULT result);
    void FailNoStep() { OnStep(nullptr); }

    // These hand the event to the namespace's queries of that sort, and return how many there are.
    size_t RaiseInstanceEvent(std::wstring_view wmiNamespace, const WmiObject& event);
    size_t RaiseClassEvent(std::wstring_view wmiNamespace, const WmiObject& event);

    // The running queries fail from now on, as they do when the service is restarted.
    void BreakQueries(HRESULT result);

    // The running queries as "namespace: text", oldest first.
    [[nodiscard]] std::vector<std::wstring> Queries() const;

    // Events, and objects out of them, that are queued or not yet released.
    [[nodiscard]] size_t EventsInFlight() const;

    // The other objects that have not been released, and the kinds of those that have, in order.
    [[nodiscard]] size_t LiveObjects() const;
    [[nodiscard]] std::vector<std::string> Released() const;

    // Successful calls of CoInitializeEx that no CoUninitialize has matched.
    [[nodiscard]] int OpenApartments() const;

private:
    HRESULT Initialize(void* reserved, DWORD model);
    void Uninitialize();
    HRESULT InitializeSecurity(void* descriptor, LONG serviceCount, SOLE_AUTHENTICATION_SERVICE* services, void*,
                               DWORD authentication, DWORD impersonation, void*, DWORD capabilities, void*);
    HRESULT CreateInstance(const CLSID& classId, IUnknown* outer, DWORD context, const IID& interfaceId, void** object);
    HRESULT SetProxyBlanket(IUnknown* proxy, DWORD service, DWORD authorization, OLECHAR*, DWORD authentication,
                            DWORD impersonation, void*, DWORD capabilities);

    const std::shared_ptr<WmiState> m_state;
    std::atomic<int> m_apartments = 0;
    std::atomic<bool> m_securityChosen = false;

    SIM_REDIRECT(CoInitializeEx) m_initialize;
    SIM_REDIRECT(CoUninitialize) m_uninitialize;
    SIM_REDIRECT(CoInitializeSecurity) m_initializeSecurity;
    SIM_REDIRECT(CoCreateInstance) m_createInstance;
    SIM_REDIRECT(CoSetProxyBlanket) m_setProxyBlanket;
};

} // namespace sim
