// One running WMI notification query, with the COM apartment and the objects that it needs.
#pragma once

#include "foundation/status.h"
#include "health/com_owners.h"

#include <wbemidl.h>

#include <string>

namespace orvane {

// The name under which a monitor thread logs.
inline constexpr wchar_t kWmiThreadName[] = L"wmi_thread";

// It belongs to the thread that opens it, which must also destroy it.
class WmiQuery {
public:
    // A failure names the step that failed.
    [[nodiscard]] Status Open(const wchar_t* wmiNamespace, const wchar_t* query);

    // Succeeds without an object when the time runs out.
    [[nodiscard]] HRESULT Next(long timeoutMs, ComPtr<IWbemClassObject>& event);

    // The object as XML. Empty when WMI cannot make it.
    [[nodiscard]] std::wstring ObjectText(IWbemClassObject& object) const;

private:
    class Apartment {
    public:
        Apartment() = default;
        Apartment(const Apartment&) = delete;
        Apartment& operator=(const Apartment&) = delete;
        ~Apartment();

        HRESULT Enter();

    private:
        bool m_entered = false;
    };

    Status InitializeCom();
    Status Connect(const wchar_t* wmiNamespace);
    Status CreateTextSource();
    Status Execute(const wchar_t* query);

    // In the reverse of the order in which they are given up.
    Apartment m_apartment;
    ComPtr<IWbemLocator> m_locator;
    ComPtr<IWbemServices> m_services;
    ComPtr<IEnumWbemClassObject> m_enumerator;
    ComPtr<IWbemObjectTextSrc> m_textSource;
    ComPtr<IWbemContext> m_context;
};

} // namespace orvane
