// The driver's end of the communication port, and the filter library that leads to it.
#pragma once

#include "sim/bytes.h"
#include "sim/channel.h"
#include "sim/redirect.h"

#include <string>
#include <unordered_map>

namespace sim {

constexpr uint32_t kAllow = 0;
constexpr uint32_t kBlock = 0xC0000022;

// The library's port is one end of a real overlapped message pipe, so completion and cancellation are the system's.
class FilterPort {
public:
    using CommandHandler = std::function<HRESULT(const Bytes& command, std::span<uint8_t> output, DWORD& returned)>;

    explicit FilterPort(HMODULE module);

    // Sets the event that lets the library connect. False when the library has not made it.
    static bool SignalReady();
    [[nodiscard]] bool WaitForConnection(DWORD timeoutMs = kPatienceMs) const;
    [[nodiscard]] std::wstring ConnectedName() const { return m_name; }
    // Breaks the connection, as a driver that dies.
    void Disconnect();

    // Both wait for the connection and return the message's id. A report goes in the message when it fits there, and by
    // its address otherwise.
    uint64_t Send(const Bytes& report);
    uint64_t SendRaw(uint32_t memoryType, const Bytes& payload);

    // The whole reply, which can be taken once.
    std::optional<Bytes> TakeReply(uint64_t messageId, DWORD timeoutMs = kPatienceMs);
    // kAllow or kBlock; nothing without a reply.
    std::optional<uint32_t> TakeVerdict(uint64_t messageId, DWORD timeoutMs = kPatienceMs);
    std::optional<uint32_t> Ask(const Bytes& report) { return TakeVerdict(Send(report)); }

    // The replies that nobody waited for: a second one to a message, or one to a message of another connection.
    [[nodiscard]] size_t StrayReplies() const { return m_strayReplies; }

    // Fails the replies with that result until it is given S_OK.
    void FailReplies(HRESULT result) { m_replyResult = result; }
    // Answers FilterSendMessage. Set it before the library sends.
    void OnCommand(CommandHandler handler) { m_onCommand = std::move(handler); }

    // The filter library's functions. The benchmark's bare loop calls them too.
    HRESULT Connect(const wchar_t* name, DWORD options, const void* context, WORD contextSize, void* security,
                    HANDLE* port);
    HRESULT Get(HANDLE port, void* message, DWORD size, OVERLAPPED* overlapped);
    HRESULT Reply(HANDLE port, void* reply, DWORD size);
    HRESULT Command(HANDLE port, const void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD* returned);

private:
    struct Waiter {
        unsigned connection;
        Bytes report; // stays readable until the reply is taken
        std::optional<Bytes> reply;
    };

    uint64_t Post(uint32_t memoryType, Bytes payload, bool byAddress);

    const orvane::UniqueHandle m_connected{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    orvane::UniqueHandle m_driverEnd;
    std::atomic<HANDLE> m_libraryEnd = nullptr;
    std::atomic<unsigned> m_connection = 0;
    std::wstring m_name;
    CommandHandler m_onCommand;
    std::atomic<HRESULT> m_replyResult = S_OK;
    std::atomic<size_t> m_strayReplies = 0;

    // Above 32 bits, so that a reply that drops the high half goes astray.
    std::atomic<uint64_t> m_lastMessageId = 0x7000'0000'0000;

    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_replied = CONDITION_VARIABLE_INIT;
    std::unordered_map<uint64_t, Waiter> m_waiters;

    Redirect<"FilterConnectCommunicationPort", HRESULT(const wchar_t*, DWORD, const void*, WORD, void*, HANDLE*)>
        m_connect;
    Redirect<"FilterGetMessage", HRESULT(HANDLE, void*, DWORD, OVERLAPPED*)> m_get;
    Redirect<"FilterReplyMessage", HRESULT(HANDLE, void*, DWORD)> m_reply;
    Redirect<"FilterSendMessage", HRESULT(HANDLE, const void*, DWORD, void*, DWORD, DWORD*)> m_command;
    SIM_REDIRECT(CloseHandle) m_closeHandle;
};

} // namespace sim
