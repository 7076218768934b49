#include "foundation/ntdll.h"

#include "foundation/load_order.h"
#include "foundation/lock.h"
#include "foundation/owners.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string_view>

namespace orvane {
namespace {

// In the order of binding. All are required, though not all are called.
constexpr std::string_view kFunctionNames[] = {
    "RtlNtStatusToDosError",
    "RtlFormatCurrentUserKeyPath",
    "RtlFreeUnicodeString",
    "NtRequestWaitReplyPort",
    "NtReplyWaitReplyPort",
    "NtCreateSection",
    "NtAcceptConnectPort",
    "NtCompleteConnectPort",
    "NtReplyWaitReceivePort",
    "NtReplyWaitReceivePortEx",
    "NtConnectPort",
    "RtlIntegerToChar",
    "RtlInitUnicodeString",
    "NtCreatePort",
    "NtRegisterThreadTerminatePort",
    "NtReplyPort",
    "NtRequestPort",
    "NtListenPort",
    "NtCreateEvent",
    "NtOpenEvent",
    "NtSetEvent",
    "NtQueryInformationFile",
    "NtQueryObject",
};
constexpr size_t kFunctionCount = std::size(kFunctionNames);

// A function's place in the table. A name that is not listed does not compile.
struct Slot {
    consteval Slot(const char* name) : index(0)
    {
        while (kFunctionNames[index] != name) {
            ++index;
        }
    }

    size_t index;
};

struct NativeTable {
    CLockEvent lock; // guards binding and release; the wrappers only read their slot
    uint32_t users = 0;
    UniqueModule loadedModule;
    std::atomic<FARPROC> functions[kFunctionCount] = {};
};

[[gnu::init_priority(load_order::kFoundation)]] NativeTable g_table;

bool Bind()
{
    UniqueModule loaded;
    HMODULE ntdll = GetModuleHandleW(L"NTDLL.DLL");
    if (!ntdll) {
        loaded.Reset(LoadLibraryW(L"NTDLL.DLL"));
        ntdll = loaded.Get();
    }
    if (!ntdll) {
        return false;
    }

    FARPROC found[kFunctionCount];
    std::ranges::transform(kFunctionNames, found,
                           [ntdll](std::string_view name) { return GetProcAddress(ntdll, name.data()); });
    if (std::ranges::count(found, nullptr) != 0) {
        return false;
    }

    std::ranges::copy(found, g_table.functions);
    g_table.loadedModule = std::move(loaded);
    return true;
}

template <typename... Arguments>
uint32_t Call(Slot slot, uint32_t unboundResult, Arguments... arguments)
{
    void* function = reinterpret_cast<void*>(g_table.functions[slot.index].load());
    return function ? reinterpret_cast<uint32_t(NTAPI*)(Arguments...)>(function)(arguments...) : unboundResult;
}

} // namespace

bool InitializeNtDllWrapper()
{
    const ScopedLock lock(g_table.lock);
    if (g_table.users == 0 && !Bind()) {
        return false;
    }
    ++g_table.users;
    return true;
}

void _ReleaseNtDllWrapper()
{
    const ScopedLock lock(g_table.lock);
    if (g_table.users != 0 && --g_table.users == 0) {
        std::ranges::fill(g_table.functions, nullptr);
        g_table.loadedModule.Reset();
    }
}

uint32_t Ntdll_NtAcceptConnectPort(HANDLE* port, void* context, LpcMessageHeader* connectionRequest, BOOLEAN accept,
                                   void* serverView, LpcRemoteView* clientView)
{
    return Call("NtAcceptConnectPort", kNtUnsuccessful, port, context, connectionRequest, accept, serverView,
                clientView);
}

uint32_t Ntdll_NtCompleteConnectPort(HANDLE port)
{
    return Call("NtCompleteConnectPort", kNtUnsuccessful, port);
}

uint32_t Ntdll_NtConnectPort(HANDLE* port, UNICODE_STRING* name, SECURITY_QUALITY_OF_SERVICE* quality, void* clientView,
                             LpcRemoteView* serverView, ULONG* maxMessageLength, void* connectionInfo,
                             ULONG* connectionInfoLength)
{
    return Call("NtConnectPort", kNtUnsuccessful, port, name, quality, clientView, serverView, maxMessageLength,
                connectionInfo, connectionInfoLength);
}

uint32_t Ntdll_NtCreateEvent(HANDLE* event, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, uint32_t eventType,
                             BOOLEAN initialState)
{
    return Call("NtCreateEvent", kNtUnsuccessful, event, access, attributes, eventType, initialState);
}

uint32_t Ntdll_NtCreatePort(HANDLE* port, OBJECT_ATTRIBUTES* attributes, ULONG maxConnectionInfoLength,
                            ULONG maxMessageLength, ULONG maxPoolUsage)
{
    return Call("NtCreatePort", kNtUnsuccessful, port, attributes, maxConnectionInfoLength, maxMessageLength,
                maxPoolUsage);
}

uint32_t Ntdll_NtListenPort(HANDLE port, LpcMessageHeader* connectionRequest)
{
    return Call("NtListenPort", kNtUnsuccessful, port, connectionRequest);
}

uint32_t Ntdll_NtReplyPort(HANDLE port, LpcMessageHeader* reply)
{
    return Call("NtReplyPort", kNtUnsuccessful, port, reply);
}

uint32_t Ntdll_NtReplyWaitReceivePort(HANDLE port, void** context, LpcMessageHeader* reply, LpcMessageHeader* received)
{
    return Call("NtReplyWaitReceivePort", kNtUnsuccessful, port, context, reply, received);
}

uint32_t Ntdll_NtSetEvent(HANDLE event, LONG* previousState)
{
    return Call("NtSetEvent", kNtUnsuccessful, event, previousState);
}

uint32_t Ntdll_RtlNtStatusToDosError(uint32_t status)
{
    return Call("RtlNtStatusToDosError", ERROR_NOT_READY, status);
}

uint32_t Ntdll_RtlFormatCurrentUserKeyPath(UNICODE_STRING* path)
{
    return path ? Call("RtlFormatCurrentUserKeyPath", ERROR_NOT_READY, path) : ERROR_INVALID_PARAMETER;
}

void Ntdll_RtlFreeUnicodeString(UNICODE_STRING* text)
{
    if (text) {
        Call("RtlFreeUnicodeString", 0, text);
    }
}

void _InitCountedString(UNICODE_STRING& counted, const wchar_t* text)
{
    counted = {};
    if (text) {
        counted.Length = static_cast<USHORT>(std::wcslen(text) * sizeof(wchar_t));
        counted.MaximumLength = static_cast<USHORT>(counted.Length + sizeof(wchar_t));
        counted.Buffer = const_cast<wchar_t*>(text);
    }
}

} // namespace orvane
