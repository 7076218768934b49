// The Filter Manager's user library, bound at run time.
#pragma once

#include "foundation/owners.h"
#include "transport/kernel_messages.h"

namespace orvane {

class FilterLibrary {
public:
    // False when the library or one of the four functions is missing.
    [[nodiscard]] bool Bind()
    {
        HMODULE module = GetModuleHandleW(kModuleName);
        if (!module) {
            m_loaded.Reset(LoadLibraryW(kModuleName));
            module = m_loaded.Get();
        }
        return BindFunction(module, "FilterConnectCommunicationPort", FilterConnectCommunicationPort) &&
               BindFunction(module, "FilterSendMessage", FilterSendMessage) &&
               BindFunction(module, "FilterGetMessage", FilterGetMessage) &&
               BindFunction(module, "FilterReplyMessage", FilterReplyMessage);
    }

    HRESULT(*FilterConnectCommunicationPort)
    (const wchar_t* name, DWORD options, const void* context, WORD contextSize, SECURITY_ATTRIBUTES* security,
     HANDLE* port) = nullptr;
    HRESULT(*FilterSendMessage)
    (HANDLE port, const void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD* returned) = nullptr;
    HRESULT (*FilterGetMessage)(HANDLE port, CommPortMessage* message, DWORD size, OVERLAPPED* overlapped) = nullptr;
    HRESULT (*FilterReplyMessage)(HANDLE port, CommPortReply* reply, DWORD size) = nullptr;

private:
    static constexpr auto kModuleName = L"Fltlib.dll";

    UniqueModule m_loaded; // only when the process did not have it already
};

} // namespace orvane
