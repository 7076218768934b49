#include "sim/driver/filter_port.h"

#include <winternl.h>

extern "C" NTSTATUS NTAPI NtOpenEvent(HANDLE* event, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes);

namespace sim {
namespace {

constexpr size_t kMessageSize = 272;
constexpr size_t kPayloadOffset = 28;
constexpr auto kNoWaiterForReply = static_cast<HRESULT>(0x801F0020);

[[nodiscard]] auto Hold(SRWLOCK& lock)
{
    AcquireSRWLockExclusive(&lock);
    return orvane::ScopeExit([&lock] { ReleaseSRWLockExclusive(&lock); });
}

} // namespace

FilterPort::FilterPort(HMODULE module)
    : m_connect(module, this, &FilterPort::Connect),
      m_get(module, this, &FilterPort::Get),
      m_reply(module, this, &FilterPort::Reply),
      m_command(module, this, &FilterPort::Command),
      m_closeHandle(module, [this](HANDLE handle) {
          if (HANDLE ours = handle; handle && m_libraryEnd.compare_exchange_strong(ours, nullptr)) {
              ResetEvent(m_connected.Get());
          }
          return m_closeHandle.Next(handle);
      })
{}

bool FilterPort::SignalReady()
{
    const std::wstring text = L"\\DeRurePortInitEvent_" + std::to_wstring(GetCurrentProcessId());
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, text.c_str());
    OBJECT_ATTRIBUTES attributes = {.Length = sizeof(attributes), .ObjectName = &name};

    orvane::UniqueHandle event;
    return NtOpenEvent(event.Put(), EVENT_MODIFY_STATE, &attributes) >= 0 && SetEvent(event.Get());
}

bool FilterPort::WaitForConnection(DWORD timeoutMs) const
{
    return m_libraryEnd || WaitForSingleObject(m_connected.Get(), timeoutMs) == WAIT_OBJECT_0;
}

void FilterPort::Disconnect()
{
    m_driverEnd.Reset();
}

HRESULT FilterPort::Connect(const wchar_t* name, DWORD /*options*/, const void* /*context*/, WORD /*contextSize*/,
                            void* /*security*/, HANDLE* port)
{
    constexpr DWORD kBufferSize = 1 << 22;

    const std::wstring pipe = L"\\\\.\\pipe\\orvane-port-" + std::to_wstring(GetCurrentProcessId()) + L'-' +
                              std::to_wstring(reinterpret_cast<uintptr_t>(this)) + L'-' +
                              std::to_wstring(++m_connection);
    *port = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, kBufferSize, kBufferSize, 0, nullptr);
    m_driverEnd.Reset(CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!m_driverEnd) {
        return HRESULT_FROM_WIN32(GetLastError());
    }

    m_name = name;
    m_libraryEnd = *port;
    SetEvent(m_connected.Get());
    return S_OK;
}

HRESULT FilterPort::Get(HANDLE port, void* message, DWORD size, OVERLAPPED* overlapped)
{
    if (size != kMessageSize) {
        return E_INVALIDARG;
    }
    return ReadFile(port, message, size, nullptr, overlapped) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT FilterPort::Reply(HANDLE port, void* reply, DWORD size)
{
    if (const HRESULT failure = m_replyResult; failure != S_OK) {
        return failure;
    }

    {
        const auto lock = Hold(m_lock);
        const auto waiter = m_waiters.find(Peek<uint64_t>(reply, 8));
        if (port != m_libraryEnd || waiter == m_waiters.end() || waiter->second.connection != m_connection ||
            waiter->second.reply) {
            ++m_strayReplies;
            return kNoWaiterForReply;
        }
        waiter->second.reply = CopyOf(reply, size);
    }
    WakeAllConditionVariable(&m_replied);
    return S_OK;
}

HRESULT FilterPort::Command(HANDLE port, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                            DWORD* returned)
{
    if (port != m_libraryEnd) {
        return E_HANDLE;
    }
    return m_onCommand ? m_onCommand(CopyOf(input, inputSize), {static_cast<uint8_t*>(output), outputSize}, *returned)
                       : E_NOTIMPL;
}

uint64_t FilterPort::Send(const Bytes& report)
{
    const bool fits = report.size() <= kMessageSize - kPayloadOffset;
    return Post(fits ? 1 : 2, report, !fits);
}

uint64_t FilterPort::SendRaw(uint32_t memoryType, const Bytes& payload)
{
    return Post(memoryType, payload, false);
}

uint64_t FilterPort::Post(uint32_t memoryType, Bytes payload, bool byAddress)
{
    const uint64_t messageId = ++m_lastMessageId;
    if (!WaitForConnection()) {
        return messageId;
    }

    Bytes message;
    Poke<uint32_t>(message, 0, kMessageSize);
    Poke(message, 8, messageId);
    Poke(message, 24, memoryType);
    if (byAddress) {
        Poke(message, kPayloadOffset, payload.data());
    } else {
        message.insert(message.end(), payload.begin(), payload.end());
    }

    {
        const auto lock = Hold(m_lock);
        m_waiters.emplace(messageId, Waiter{m_connection, std::move(payload)});
    }
    DWORD written = 0;
    WriteFile(m_driverEnd.Get(), message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
    return messageId;
}

std::optional<Bytes> FilterPort::TakeReply(uint64_t messageId, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    const auto lock = Hold(m_lock);
    for (;;) {
        const auto waiter = m_waiters.find(messageId);
        if (waiter != m_waiters.end() && waiter->second.reply) {
            return std::move(m_waiters.extract(waiter).mapped().reply);
        }
        const ULONGLONG now = GetTickCount64();
        if (waiter == m_waiters.end() || now >= deadline) {
            return std::nullopt;
        }
        SleepConditionVariableSRW(&m_replied, &m_lock, static_cast<DWORD>(deadline - now), 0);
    }
}

std::optional<uint32_t> FilterPort::TakeVerdict(uint64_t messageId, DWORD timeoutMs)
{
    const std::optional<Bytes> reply = TakeReply(messageId, timeoutMs);
    return reply ? std::optional(Peek<uint32_t>(*reply, 20)) : std::nullopt;
}

} // namespace sim
