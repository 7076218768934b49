#include "transport/driver_event.h"

#include "foundation/text.h"

namespace orvane {

NativeObjectName::NativeObjectName(const wchar_t* text)
{
    _InitCountedString(m_name, text);
}

uint32_t CreateDriverEvent(const wchar_t* baseName, UniqueHandle& event)
{
    wchar_t text[64];
    FormatWide(text, L"%s_%d", baseName, GetCurrentProcessId());
    NativeObjectName name(text);

    HANDLE created = nullptr;
    const uint32_t status =
        Ntdll_NtCreateEvent(&created, EVENT_ALL_ACCESS, name.Attributes(), kNotificationEvent, FALSE);
    event.Reset(IsNegative(status) ? nullptr : created);
    return status;
}

} // namespace orvane
