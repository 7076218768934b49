// The system's local procedure call ports, for one server, and the driver as their client.
#pragma once

#include "sim/bytes.h"
#include "sim/channel.h"
#include "sim/native_functions.h"

#include <winternl.h>

#include <string>

namespace sim {

class LpcPort {
public:
    static constexpr uint16_t kRequest = 1;
    static constexpr uint16_t kPortClosed = 5;
    static constexpr uint16_t kConnectionRequest = 10;

    explicit LpcPort(HMODULE module);

    // Null and empty while the library has no port.
    [[nodiscard]] HANDLE ServerPort() const { return m_serverPort; }
    [[nodiscard]] std::wstring Name() const { return m_serverPort ? m_name : L""; }

    // Waits until the server has accepted and completed the connection.
    [[nodiscard]] bool Connect();

    static Bytes Message(uint16_t type, uint32_t messageId, uint32_t memoryType = 0, const Bytes& payload = {});
    void Send(Bytes message) { m_messages.Push(std::move(message)); }
    std::optional<Bytes> TakeReply(DWORD timeoutMs = kPatienceMs) { return m_replies.Pop(timeoutMs); }

    [[nodiscard]] int RefusedConnections() const { return m_refusals; }

    void RefuseCreation() { m_refusesCreation = true; }

private:
    uint32_t OnCreatePort(HANDLE* port, OBJECT_ATTRIBUTES* attributes, ULONG maxInfo, ULONG maxMessage, ULONG maxPool);
    uint32_t OnListen(HANDLE port, void* request);
    uint32_t OnAccept(HANDLE* port, void* context, void* request, BOOLEAN accept, void* serverView, void* clientView);
    uint32_t OnComplete(HANDLE port);
    uint32_t OnConnect(HANDLE* port, UNICODE_STRING* name, void* quality, void*, void*, void*, void*, void*);
    uint32_t OnReceive(HANDLE port, void** context, void* reply, void* received);
    uint32_t OnReply(HANDLE port, void* reply);
    BOOL OnCloseHandle(HANDLE handle);

    std::atomic<bool> m_refusesCreation = false;
    std::atomic<int> m_refusals = 0;
    std::atomic<HANDLE> m_serverPort = nullptr;
    std::atomic<HANDLE> m_selfConnection = nullptr;
    std::wstring m_name;
    Channel<bool> m_connections;
    Channel<bool> m_completions;
    Channel<Bytes> m_messages;
    Channel<Bytes> m_replies;

    MissingNativeFunctions m_missing;
    Redirect<"NtCreatePort", uint32_t(HANDLE*, OBJECT_ATTRIBUTES*, ULONG, ULONG, ULONG)> m_createPort;
    Redirect<"NtListenPort", uint32_t(HANDLE, void*)> m_listen;
    Redirect<"NtAcceptConnectPort", uint32_t(HANDLE*, void*, void*, BOOLEAN, void*, void*)> m_accept;
    Redirect<"NtCompleteConnectPort", uint32_t(HANDLE)> m_complete;
    Redirect<"NtConnectPort", uint32_t(HANDLE*, UNICODE_STRING*, void*, void*, void*, void*, void*, void*)> m_connect;
    Redirect<"NtReplyWaitReceivePort", uint32_t(HANDLE, void**, void*, void*)> m_receive;
    Redirect<"NtReplyPort", uint32_t(HANDLE, void*)> m_reply;
    SIM_REDIRECT(CloseHandle) m_closeHandle;
};

} // namespace sim
