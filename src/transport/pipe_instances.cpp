#include "transport/pipe_instances.h"

#include "foundation/log.h"
#include "foundation/state.h"
#include "transport/server.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr auto kProcessName = L"_ProcessPipe";
constexpr auto kRecycleName = L"_PipeInstanceRecycle()";

constexpr DWORD kPortConcurrency = 4;
constexpr __time64_t kStallSeconds = 3;

// The largest limit below PIPE_UNLIMITED_INSTANCES. The server makes this many instances itself, so that no other
// process can add one and answer the senders in its place.
constexpr DWORD kInstanceLimit = PIPE_UNLIMITED_INSTANCES - 1;

// After a stop the name stays taken until the senders of the old instances have closed their ends.
constexpr int kFirstInstanceAttempts = 30;
constexpr DWORD kFirstInstanceRetryMs = 100;

bool IsHandleValue(uint64_t value)
{
    return value != 0 && value != UINT64_MAX;
}

// A sender may speak only for itself: the handles that it names are about to be taken out of that process.
bool IsAcceptable(const PipeEventRequest& request, HANDLE pipe)
{
    ULONG clientId = 0;
    return request.mid != Mid{} && IsHandleValue(request.completionEvent) && IsHandleValue(request.section) &&
           GetNamedPipeClientProcessId(pipe, &clientId) && clientId == request.mid[0];
}

} // namespace

DWORD PipeInstances::Open()
{
    if (!CalculatePipeNameEx(m_name, GetInstanceIndex())) {
        Log(kLogDebug, kPipeServerThreadName, L"Server: User mode pipe name calculation failed!");
        return kErrorsEncountered;
    }
    if (!CreateStandardSharedObjSecurityAttribute(m_attributes)) {
        Log(kLogDebug, kPipeServerThreadName, L"Server: SA calculation failed!");
        return kErrorsEncountered;
    }

    const DWORD createError = CreateInstances();
    if (m_count == 0) {
        Log(kLogDebug, kPipeServerThreadName, L"Server: No pipe instance created!!!");
        return createError;
    }

    for (const Slot& slot : Slots()) {
        const HANDLE port = CreateIoCompletionPort(slot.pipe.Get(), m_port.Get(), slot.key, kPortConcurrency);
        if (!port) {
            Log(kLogDebug, kPipeServerThreadName, L"Server: hIOCP==NULL. IOCP created failed (%u)", GetLastError());
            return GetLastError();
        }
        if (!m_port) {
            m_port.Reset(port);
        }
    }

    for (Slot& slot : Slots()) {
        if (const DWORD error = StartConnect(slot, kPipeServerThreadName)) {
            return error;
        }
    }
    return ERROR_SUCCESS;
}

UniqueHandle PipeInstances::CreateInstance(DWORD flags)
{
    // A client on another machine would name the handles of whichever process here has its process id.
    return UniqueHandle(
        CreateNamedPipeW(m_name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | flags,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                         kInstanceLimit, 0, sizeof(PipeEventRequest), 0, &m_attributes));
}

// Refused while another process holds the name: joining its pipe would let it answer the senders.
UniqueHandle PipeInstances::CreateFirstInstance()
{
    UniqueHandle pipe = CreateInstance(FILE_FLAG_FIRST_PIPE_INSTANCE);
    for (int attempt = 1; !pipe && GetLastError() == ERROR_ACCESS_DENIED && attempt < kFirstInstanceAttempts;
         ++attempt) {
        Sleep(kFirstInstanceRetryMs);
        pipe = CreateInstance(FILE_FLAG_FIRST_PIPE_INSTANCE);
    }
    return pipe;
}

DWORD PipeInstances::CreateInstances()
{
    for (Slot& slot : m_slots) {
        slot.pipe = m_count == 0 ? CreateFirstInstance() : CreateInstance();
        if (!slot.pipe) {
            const DWORD error = GetLastError();
            Log(kLogDebug, kPipeServerThreadName, L"Server: Creaete %uth pipe failed (%u)", m_count + 1, error);

            // Short of the limit, only instances of another process's making can fill the pipe, and they would
            // answer the senders that reach them.
            if (error == ERROR_PIPE_BUSY && m_count < kInstanceLimit) {
                Log(kLogError, kPipeServerThreadName, L"Server: Another process holds instances of the pipe!");
                for (Slot& made : Slots()) {
                    made.pipe.Reset();
                }
                m_count = 0;
            }
            return error;
        }
        slot.key = m_count++;
    }
    return ERROR_SUCCESS;
}

DWORD PipeInstances::StartConnect(Slot& slot, const wchar_t* function)
{
    slot.overlapped = {};
    const BOOL connected = ConnectNamedPipe(slot.pipe.Get(), &slot.overlapped);
    DWORD error = GetLastError();

    // A client that came first, and may have written and left again, is a connection for which no packet is queued.
    if (!connected && (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA)) {
        const BOOL posted = PostQueuedCompletionStatus(m_port.Get(), 0, slot.key, &slot.overlapped);
        error = posted ? ERROR_IO_PENDING : GetLastError();
    }

    slot.awaitsPacket = connected || error == ERROR_IO_PENDING;
    if (!connected && error == ERROR_IO_PENDING) {
        error = ERROR_SUCCESS;
    } else {
        Log(kLogDebug, function, L"Async connect name pipe failed (%u)", error);
    }
    if (error == ERROR_SUCCESS) {
        slot.since = 0;
        slot.state = State::Connecting;
    }
    return error;
}

void PipeInstances::StartRead(Slot& slot)
{
    slot.since = _time64(nullptr);
    slot.state = State::Reading;
    slot.overlapped = {};
    NoteTransferStarted(slot,
                        ReadFile(slot.pipe.Get(), &slot.request, sizeof(slot.request), nullptr, &slot.overlapped));
}

void PipeInstances::StartDropReply(Slot& slot)
{
    slot.state = State::Writing;
    slot.overlapped = {};
    slot.dropReply = {slot.request.mid};
    NoteTransferStarted(slot,
                        WriteFile(slot.pipe.Get(), &slot.dropReply, sizeof(slot.dropReply), nullptr, &slot.overlapped));
}

// A transfer that fails at once queues no packet. A message that is too long counts only as a warning, and does.
void PipeInstances::NoteTransferStarted(Slot& slot, BOOL result)
{
    const DWORD error = GetLastError();
    slot.awaitsPacket = result || error == ERROR_IO_PENDING || error == ERROR_MORE_DATA;
    if (!slot.awaitsPacket) {
        _ProcessGetIOCPStatusError(slot, error);
    }
}

PipeInstances::Packet PipeInstances::TakePacket(DWORD timeoutMs)
{
    Packet packet = {};
    if (!GetQueuedCompletionStatus(m_port.Get(), &packet.bytesTransferred, &packet.key, &packet.overlapped,
                                   timeoutMs)) {
        packet.error = GetLastError();
    }
    if (packet.overlapped && packet.key < m_count) {
        m_slots[packet.key].awaitsPacket = false;
    }
    return packet;
}

void PipeInstances::Dispatch(const Packet& packet)
{
    if (packet.key >= m_count) {
        return;
    }
    Slot& slot = m_slots[packet.key];
    const ScopedLock lock(slot.lock);
    if (slot.state == State::Broken) {
        return;
    }

    if (packet.error == ERROR_SUCCESS) {
        _ProcessPipe(slot, packet.bytesTransferred);
    } else if (packet.error == ERROR_OPERATION_ABORTED && slot.state != State::Connecting) {
        FinishRecycling(slot);
    } else {
        _ProcessGetIOCPStatusError(slot, packet.error);
    }
}

void PipeInstances::_ProcessPipe(Slot& slot, DWORD bytesTransferred)
{
    if (slot.state == State::Connecting) {
        if (bytesTransferred > 0) {
            Log(kLogDebug, kProcessName, L"PS_CONNECTING with xferbytes > 0!");
        } else {
            StartRead(slot);
        }
        return;
    }

    if (slot.state == State::Reading) {
        if (bytesTransferred != sizeof(slot.request) || !IsAcceptable(slot.request, slot.pipe.Get())) {
            Log(kLogDebug, kProcessName, L"Pipe[%u], invalid request of %u bytes ignored", slot.key, bytesTransferred);
        } else if (!m_handler(slot.request)) {
            StartDropReply(slot);
            return;
        }
    }
    OfferAgain(slot);
}

void PipeInstances::_ProcessGetIOCPStatusError(Slot& slot, DWORD error)
{
    constexpr auto kName = L"_ProcessGetIOCPStatusError";

    const State state = slot.state;
    Log(kLogDebug, kName, L">>> Pipe[%u], Error Code[%u] @State= %u", slot.key, error, state);

    // Any client can make a transfer fail, just by leaving. The instance is offered again rather than made anew, as
    // while it is closed another process could take its place under the limit.
    if (state == State::Writing || state == State::Reading) {
        const DWORD reconnectError = _PipeDisConnectAndOpenNewConnection(slot);
        if (reconnectError == ERROR_SUCCESS) {
            return;
        }
        Log(kLogDebug, kName, L"Pipe[%u] restore failed. Error Code[%u] @State= %u", slot.key, reconnectError, state);
    }

    if (!DisconnectNamedPipe(slot.pipe.Get())) {
        Log(kLogDebug, kName, L"Disconnect name pipe failed (%u)", GetLastError());
    }
    Break(slot);

    // Waiting for the next pass would let clients that leave take the whole pipe away.
    if (state == State::Reading && !m_draining) {
        Restore(slot);
    }
}

DWORD PipeInstances::_PipeDisConnectAndOpenNewConnection(Slot& slot)
{
    constexpr auto kName = L"_PipeDisConnectAndOpenNewConnection()";

    if (!DisconnectNamedPipe(slot.pipe.Get())) {
        Log(kLogDebug, kName, L"Disconnect name pipe failed (%u)", GetLastError());
        return GetLastError();
    }
    return m_draining ? ERROR_SUCCESS : StartConnect(slot, kName);
}

bool PipeInstances::OfferAgain(Slot& slot)
{
    if (_PipeDisConnectAndOpenNewConnection(slot) != ERROR_SUCCESS) {
        Break(slot);
        return false;
    }
    return true;
}

void PipeInstances::Break(Slot& slot)
{
    slot.pipe.Reset();
    slot.state = State::Broken;
}

bool PipeInstances::Restore(Slot& slot)
{
    slot.pipe = CreateInstance();
    if (!slot.pipe) {
        Log(kLogDebug, kRecycleName, L"Creaete pipe failed (%u)", GetLastError());
        return false;
    }

    DWORD error = ERROR_SUCCESS;
    if (CreateIoCompletionPort(slot.pipe.Get(), m_port.Get(), slot.key, kPortConcurrency)) {
        error = StartConnect(slot, kRecycleName);
    } else {
        error = GetLastError();
        Log(kLogDebug, kRecycleName, L"IOCP association failed (%u)", error);
    }

    if (slot.state == State::Broken) {
        slot.pipe.Reset();
        Log(kLogDebug, kRecycleName, L"Pipe[%u] restore failed (%u)", slot.key, error);
        return false;
    }
    Log(kLogDebug, kRecycleName, L"Pipe[%u] restored from Broken", slot.key);
    return true;
}

bool PipeInstances::_PipeInstanceRecycle()
{
    const __time64_t now = _time64(nullptr);
    bool anyInService = false;
    for (Slot& slot : Slots()) {
        const ScopedLock lock(slot.lock);
        if (slot.state == State::Broken) {
            anyInService |= slot.awaitsPacket || Restore(slot);
            continue;
        }

        // The cancelled transfer's packet leads to FinishRecycling. One that has completed meanwhile is served as ever.
        // The difference is negative when the clock has been set back.
        if (slot.state != State::Connecting && std::abs(now - slot.since) > kStallSeconds) {
            CancelIoEx(slot.pipe.Get(), &slot.overlapped);
        }
        anyInService = true;
    }
    return anyInService;
}

void PipeInstances::FinishRecycling(Slot& slot)
{
    const State stalledIn = slot.state;
    if (OfferAgain(slot)) {
        Log(kLogDebug, L"_PipeInstanceRecycle", L"Pipe[%u], recycled from State= %u", slot.key, stalledIn);
    }
}

void PipeInstances::Drain()
{
    m_draining = true;
    for (Packet packet = TakePacket(0); packet.Arrived(); packet = TakePacket(0)) {
        Dispatch(packet);
    }
}

void PipeInstances::PostShutdown()
{
    if (m_port) {
        PostQueuedCompletionStatus(m_port.Get(), 0, m_count, nullptr);
    }
}

bool PipeInstances::Close()
{
    for (Slot& slot : Slots()) {
        if (slot.pipe) {
            DisconnectNamedPipe(slot.pipe.Get());
            slot.pipe.Reset();
        }
    }

    // Closing has aborted what was pending, but the system is done with a slot only once its packet has come.
    const DWORD timeoutMs = IsSet(StateFlag::ProcessTerminating) ? 0 : kServerStopMs;
    const auto isAwaited = [&] { return std::ranges::any_of(Slots(), &Slot::awaitsPacket); };
    while (isAwaited() && TakePacket(timeoutMs).Arrived()) {
    }
    m_port.Reset();
    return !isAwaited();
}

} // namespace orvane
