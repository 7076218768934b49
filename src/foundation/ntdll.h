// The native system functions that are bound at run time, and the records of the local procedure call ports.
#pragma once

#include "foundation/status.h"

#include <winternl.h>

namespace orvane {

enum class LpcMessageType : uint16_t {
    Request = 1,
    PortClosed = 5,
    ClientDied = 6,
    ConnectionRequest = 10,
};

struct LpcMessageHeader {
    uint16_t dataLength;
    uint16_t totalLength;
    LpcMessageType type;
    uint16_t dataInfoOffset;
    uint64_t clientProcessId;
    uint64_t clientThreadId;
    uint32_t messageId;
    uint32_t reserved[3];
};
ORVANE_ASSERT_SIZE(LpcMessageHeader, 40);
ORVANE_ASSERT_OFFSET(LpcMessageHeader, clientProcessId, 8);
ORVANE_ASSERT_OFFSET(LpcMessageHeader, messageId, 24);

struct LpcRemoteView {
    uint32_t length;
    uint64_t viewSize;
    void* viewBase;
};
ORVANE_ASSERT_SIZE(LpcRemoteView, 24);

// EVENT_TYPE's value for a manual-reset event.
constexpr uint32_t kNotificationEvent = 0;

// Binds the table, or counts one more user of it. False when the system lacks one of the functions. Every successful
// call is matched by one release; the last release unbinds the table.
[[nodiscard]] bool InitializeNtDllWrapper();
void _ReleaseNtDllWrapper();

// Each calls the native function and returns its status, or kNtUnsuccessful while the table is not bound.
uint32_t Ntdll_NtAcceptConnectPort(HANDLE* port, void* context, LpcMessageHeader* connectionRequest, BOOLEAN accept,
                                   void* serverView, LpcRemoteView* clientView);
uint32_t Ntdll_NtCompleteConnectPort(HANDLE port);
uint32_t Ntdll_NtConnectPort(HANDLE* port, UNICODE_STRING* name, SECURITY_QUALITY_OF_SERVICE* quality, void* clientView,
                             LpcRemoteView* serverView, ULONG* maxMessageLength, void* connectionInfo,
                             ULONG* connectionInfoLength);
uint32_t Ntdll_NtCreateEvent(HANDLE* event, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, uint32_t eventType,
                             BOOLEAN initialState);
uint32_t Ntdll_NtCreatePort(HANDLE* port, OBJECT_ATTRIBUTES* attributes, ULONG maxConnectionInfoLength,
                            ULONG maxMessageLength, ULONG maxPoolUsage);
uint32_t Ntdll_NtListenPort(HANDLE port, LpcMessageHeader* connectionRequest);
uint32_t Ntdll_NtReplyPort(HANDLE port, LpcMessageHeader* reply);
uint32_t Ntdll_NtReplyWaitReceivePort(HANDLE port, void** context, LpcMessageHeader* reply, LpcMessageHeader* received);
uint32_t Ntdll_NtSetEvent(HANDLE event, LONG* previousState);

// These two answer ERROR_NOT_READY while the table is not bound.
uint32_t Ntdll_RtlNtStatusToDosError(uint32_t status);
uint32_t Ntdll_RtlFormatCurrentUserKeyPath(UNICODE_STRING* path);
void Ntdll_RtlFreeUnicodeString(UNICODE_STRING* text);

// The counted string refers to the text; a null text gives an empty one.
void _InitCountedString(UNICODE_STRING& counted, const wchar_t* text);

} // namespace orvane
