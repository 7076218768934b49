#include "sim/driver/lpc_port.h"

namespace sim {
namespace {

constexpr uint32_t kInvalidHandle = 0xC0000008;
constexpr uint32_t kInvalidParameter = 0xC000000D;
constexpr uint32_t kNameNotFound = 0xC0000034;
constexpr uint32_t kNameCollision = 0xC0000035;
constexpr size_t kHeaderSize = 40;

// Ports are real handles, so that forgetting to close one shows.
HANDLE NewPort()
{
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

std::wstring TextOf(const UNICODE_STRING& counted)
{
    return {counted.Buffer, counted.Length / sizeof(wchar_t)};
}

} // namespace

LpcPort::LpcPort(HMODULE module)
    : m_missing(module),
      m_createPort(module, this, &LpcPort::OnCreatePort),
      m_listen(module, this, &LpcPort::OnListen),
      m_accept(module, this, &LpcPort::OnAccept),
      m_complete(module, this, &LpcPort::OnComplete),
      m_connect(module, this, &LpcPort::OnConnect),
      m_receive(module, this, &LpcPort::OnReceive),
      m_reply(module, this, &LpcPort::OnReply),
      m_closeHandle(module, this, &LpcPort::OnCloseHandle)
{}

bool LpcPort::Connect()
{
    if (!m_serverPort) {
        return false;
    }
    m_connections.Push(true);
    return m_completions.Pop().has_value();
}

Bytes LpcPort::Message(uint16_t type, uint32_t messageId, uint32_t memoryType, const Bytes& payload)
{
    Bytes message;
    Poke(message, 4, type);
    Poke<uint64_t>(message, 8, 4);
    Poke<uint64_t>(message, 16, 0x1234);
    Poke(message, 24, messageId);
    Poke(message, 44, memoryType);
    message.insert(message.end(), payload.begin(), payload.end());
    Poke(message, 0, static_cast<uint16_t>(message.size() - kHeaderSize));
    Poke(message, 2, static_cast<uint16_t>(message.size()));
    return message;
}

uint32_t LpcPort::OnCreatePort(HANDLE* port, OBJECT_ATTRIBUTES* attributes, ULONG maxInfo, ULONG maxMessage,
                               ULONG maxPool)
{
    if (attributes->Length != 48 || maxInfo != 0 || maxMessage != 512 || maxPool != 16384) {
        return kInvalidParameter;
    }
    if (m_refusesCreation || m_serverPort) {
        return kNameCollision;
    }

    m_connections.Clear();
    m_messages.Clear();
    m_replies.Clear();
    m_name = TextOf(*attributes->ObjectName);
    m_serverPort = *port = NewPort();
    return 0;
}

uint32_t LpcPort::OnListen(HANDLE port, void* /*request*/)
{
    return port == m_serverPort && m_connections.Pop(INFINITE) ? 0 : kInvalidHandle;
}

uint32_t LpcPort::OnAccept(HANDLE* port, void* /*context*/, void* /*request*/, BOOLEAN accept, void* /*serverView*/,
                           void* clientView)
{
    if (!accept) {
        ++m_refusals;
        return 0;
    }
    if (Peek<uint32_t>(clientView, 0) != 24) {
        return kInvalidParameter;
    }
    *port = NewPort();
    return 0;
}

uint32_t LpcPort::OnComplete(HANDLE /*port*/)
{
    m_completions.Push(true);
    return 0;
}

uint32_t LpcPort::OnConnect(HANDLE* port, UNICODE_STRING* name, void* /*quality*/, void*, void*, void*, void*, void*)
{
    if (TextOf(*name) != Name()) {
        return kNameNotFound;
    }
    // Like the real call, this waits for as long as nobody accepts.
    m_connections.Push(true);
    m_completions.Pop(INFINITE);
    m_selfConnection = *port = NewPort();
    return 0;
}

uint32_t LpcPort::OnReceive(HANDLE port, void** /*context*/, void* /*reply*/, void* received)
{
    if (port != m_serverPort) {
        return kInvalidHandle;
    }
    std::ranges::copy(m_messages.Pop(INFINITE).value(), static_cast<uint8_t*>(received));
    return 0;
}

uint32_t LpcPort::OnReply(HANDLE port, void* reply)
{
    if (port != m_serverPort) {
        return kInvalidHandle;
    }
    m_replies.Push(CopyOf(reply, Peek<uint16_t>(reply, 2)));
    return 0;
}

BOOL LpcPort::OnCloseHandle(HANDLE handle)
{
    HANDLE ours = handle;
    m_serverPort.compare_exchange_strong(ours, nullptr);
    ours = handle;
    if (handle && m_selfConnection.compare_exchange_strong(ours, nullptr)) {
        Send(Message(kPortClosed, 0));
    }
    return m_closeHandle.Next(handle);
}

} // namespace sim
