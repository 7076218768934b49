#include "transport/comm_port.h"

#include "foundation/export_frame.h"
#include "foundation/guard.h"
#include "foundation/load_order.h"
#include "foundation/object_names.h"
#include "foundation/shared_slot.h"
#include "foundation/text.h"
#include "transport/driver_event.h"
#include "transport/filter_library.h"
#include "transport/server.h"

namespace orvane {
namespace {

constexpr auto kInitName = L"InitUmCommPort()";
constexpr auto kThreadName = L"_UmServerThreadCommPort()";
constexpr DWORD kCommandSize = 32;
constexpr DWORD kRetryPauseMs = 100;
constexpr DWORD kCancelMs = 2000;

struct MessageBlock {
    CommPortMessage message;
    OVERLAPPED overlapped;
};
ORVANE_ASSERT_SIZE(MessageBlock, 304);

// One life of the transport, from its start to its stop. A client thread that is inside the filter library holds a
// reference, so that neither the port nor the library goes away under it.
struct Connection {
    ~Connection()
    {
        if (readPending) {
            // The system may yet write to it.
            std::ignore = block.release();
        }
        if (port != INVALID_HANDLE_VALUE) {
            CloseHandle(port);
        }
        if (completionPort) {
            CloseHandle(completionPort);
        }
    }

    uint64_t id = 0;
    FilterLibrary filter;
    std::atomic<bool> disconnectExpected = false;
    std::atomic<bool> stopping = false;

    // Set by the server's thread.
    std::atomic<HANDLE> port = INVALID_HANDLE_VALUE;
    std::atomic<HANDLE> completionPort = nullptr;

    // The server's alone.
    std::unique_ptr<MessageBlock> block = std::make_unique<MessageBlock>();
    bool readPending = false;
};

struct CommPortState {
    std::atomic<bool> started = false;
    uint64_t lastConnectionId = 0;
    SharedSlot<Connection> connection;
    PortFailureHandler onFailure = nullptr;
    UniqueHandle initEvent;
    UniqueHandle terminateEvent;
    Thread thread;
};

[[gnu::init_priority(load_order::kCommPortTracker)]] EventTracker g_tracker;
[[gnu::init_priority(load_order::kConnections)]] CommPortState _g_UmCommPortState;

constexpr Delivery kDelivery = {
    .tracker = g_tracker,
    .reply = ReplyEventActionCommPort,
    .function = L"_ProcessEvent()",
    .immediateReplyFailed =
        L"ReplyEventActionCommPort asynchronous event action failed! pEventAction = %p, rc = (%d).\n",
    .refused = L"QueueEventItemCallback() is failed! Drop this event. Cause: event queue is full or callback function "
               L"failed.\n",
};

HRESULT AllowWithoutRecord(Connection& connection)
{
    CommPortReply reply = {.messageId = connection.block->message.messageId};
    return connection.filter.FilterReplyMessage(connection.port, &reply, sizeof(reply));
}

void _ProcessEvent(Connection& connection, DWORD receivedSize)
{
    EventActionPtr action = AllocateEventActionCommPort(connection.block->message, receivedSize);
    if (!action) {
        const HRESULT result = AllowWithoutRecord(connection);
        Log(kLogDebug, kDelivery.function, L"AllocateEventActionCommPort() failed! Drop this event and reply it: %d\n",
            result);
        return;
    }
    action->connectionId = connection.id;
    DeliverEvent(std::move(action), kDelivery);
}

bool Connect(Connection& connection)
{
    wchar_t machineName[32];
    if (!_BuildMachineNameSuffix(machineName)) {
        Log(kLogDebug, kThreadName, L"User mode Port calculation failed!\n");
        return false;
    }
    wchar_t portName[40];
    FormatWide(portName, L"%s_PORT", machineName);

    HANDLE port = INVALID_HANDLE_VALUE;
    if (FAILED(connection.filter.FilterConnectCommunicationPort(portName, 0, nullptr, 0, nullptr, &port))) {
        Log(kLogDebug, kThreadName, L"FilterConnectCommunicationPort() failed, error = %x\n", GetLastError());
        return false;
    }
    connection.port = port;

    connection.completionPort = CreateIoCompletionPort(port, nullptr, 0, 1);
    if (!connection.completionPort) {
        Log(kLogDebug, kThreadName, L"CreateIoCompletionPort() failed, error = %x\n", GetLastError());
        return false;
    }
    return true;
}

bool PostRead(Connection& connection)
{
    MessageBlock& block = *connection.block;
    block = {};
    const HRESULT result =
        connection.filter.FilterGetMessage(connection.port, &block.message, sizeof(block.message), &block.overlapped);

    // A message that was already waiting is announced on the completion port like any other.
    connection.readPending = result == S_OK || result == HRESULT_FROM_WIN32(ERROR_IO_PENDING);
    if (!connection.readPending) {
        Log(kLogDebug, kThreadName, L"FilterGetMessage() failed, error = %x\n", result);
        _DebugOutput(L"_UmServerThreadCommPort(): FilterGetMessage() failed, lasterror = 0x%x\n", result);
    }
    return connection.readPending;
}

struct Completion {
    DWORD error;
    DWORD size;
    bool isRead; // otherwise the wake-up of a stop, or nothing at all
};

Completion WaitForCompletion(Connection& connection, DWORD timeoutMs)
{
    DWORD size = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const bool succeeded = GetQueuedCompletionStatus(connection.completionPort, &size, &key, &overlapped, timeoutMs);
    if (overlapped) {
        connection.readPending = false;
    }
    return {succeeded ? ERROR_SUCCESS : GetLastError(), size, overlapped != nullptr};
}

void ReportPortFailure(DWORD error)
{
    const HRESULT result = HRESULT_FROM_WIN32(error);
    Log(kLogDebug, kThreadName, L"GetQueuedCompletionStatus() failed, error = %x\n", result);
    _DebugOutput(L"_UmServerThreadCommPort(): GetQueuedCompletionStatus() failed, lasterror = 0x%x\n", result);
    WriteOrvaneLogValue(L"_UmServerThreadCommPort(): GetQueuedCompletionStatus() failed, lasterror = 0x%x. Kernel "
                        L"event will be stopped!!",
                        result);
    _g_UmCommPortState.onFailure();
}

void Serve(Connection& connection)
{
    while (!connection.stopping && (connection.readPending || PostRead(connection))) {
        const Completion completion = WaitForCompletion(connection, INFINITE);
        if (completion.error == ERROR_SUCCESS) {
            if (completion.isRead) {
                // No message is empty. When the size is not given, the zeroed buffer is the only bound.
                _ProcessEvent(connection, completion.size != 0 ? completion.size : sizeof(CommPortMessage));
            }
        } else if (completion.error == ERROR_WORKING_SET_QUOTA || !completion.isRead) {
            Log(kLogDebug, kThreadName,
                L"GetQueuedCompletionStatus() failed, lasterror = 0x%x.(lasterror = ERROR_WORKING_SET_QUOTA or pOvlp "
                L"is NULL) -> RETRY!!! \n",
                completion.error);
            SleepEx(kRetryPauseMs, FALSE);
        } else {
            if (!connection.disconnectExpected && !connection.stopping) {
                ReportPortFailure(completion.error);
            }
            return;
        }
    }
}

void CancelRead(Connection& connection)
{
    if (connection.readPending) {
        CancelIoEx(connection.port, &connection.block->overlapped);
    }
    while (connection.readPending) {
        const Completion completion = WaitForCompletion(connection, kCancelMs);
        if (completion.error != ERROR_SUCCESS) {
            return;
        }
        if (completion.isRead) {
            // A message got in ahead of the cancellation, and its sender waits.
            AllowWithoutRecord(connection);
        }
    }
}

DWORD _UmServerThreadCommPort(void* context)
{
    auto& connection = *static_cast<Connection*>(context);

    const HANDLE events[] = {_g_UmCommPortState.terminateEvent.Get(), _g_UmCommPortState.initEvent.Get()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 && Connect(connection)) {
        Serve(connection);
        CancelRead(connection);
    }

    Log(kLogDebug, kThreadName, L"<<< _UmServerThreadCommPort, Status = %x(0x%X)", kNtUnsuccessful, kNtUnsuccessful);
    return Ntdll_RtlNtStatusToDosError(kNtUnsuccessful);
}

// In the log, and where it survives without one.
void ReportStartFailure(const wchar_t* format, uint32_t code = 0)
{
    wchar_t text[96];
    FormatWide(text, format, code);
    Log(kLogError, kInitName, L"%s\n", text);
    WriteOrvaneLogValue(L"%s: %s", kInitName, text);
}

uint32_t StartServer(Connection& connection)
{
    CommPortState& state = _g_UmCommPortState;

    uint32_t status = CreateDriverEvent(L"\\DeRurePortInitEvent", state.initEvent);
    if (IsNegative(status)) {
        ReportStartFailure(L"Init CommPort initial event fail! error: 0x%08x", status);
        return status;
    }
    status = CreateDriverEvent(L"\\DeRurePortTerminateEvent", state.terminateEvent);
    if (IsNegative(status)) {
        ReportStartFailure(L"Init CommPort terminate event fail! error: 0x%08x", status);
        return status;
    }

    if (!state.thread.Start(_UmServerThreadCommPort, &connection)) {
        ReportStartFailure(L"Create CommPort server thread fail! error: 0x%08x", GetLastError());
        return kNtUnsuccessful;
    }
    if (!SetThreadPriority(state.thread.Handle(), THREAD_PRIORITY_TIME_CRITICAL)) {
        ReportStartFailure(L"Adjust server thread failed. error: 0x%08x", GetLastError());
    }
    return kNtSuccess;
}

void _DeInitUmManagerStateCommPort()
{
    constexpr auto kName = L"_DeInitUmManagerStateCommPort()";
    CommPortState& state = _g_UmCommPortState;
    LogEntry(kName);

    if (state.thread) {
        // The thread tests the flag after it has made the completion port, so one of the three reaches it.
        const std::shared_ptr<Connection> connection = state.connection.Get();
        connection->stopping = true;
        SetEvent(state.terminateEvent.Get());
        if (connection->completionPort) {
            PostQueuedCompletionStatus(connection->completionPort, 0, 0, nullptr);
        }
        JoinServerThread(state.thread, kName, L"\n");
    }

    state.connection.Set(nullptr);
    state.initEvent.Reset();
    state.terminateEvent.Reset();
    Log(kLogDebug, kName, L"<<<");
}

} // namespace

uint32_t InitUmCommPort(PortFailureHandler onFailure)
{
    CommPortState& state = _g_UmCommPortState;
    if (state.started) {
        ReportStartFailure(L"CommPort init state error: %d", 1);
        return kNtSuccess;
    }

    if (!InitializeNtDllWrapper()) {
        ReportStartFailure(L"Init NTDLL wrapper fail!");
        return kNtUnsuccessful;
    }
    ScopeExit releaseNativeTable(_ReleaseNtDllWrapper);

    const auto connection = CatchAll(nullptr, [] { return std::make_shared<Connection>(); });
    if (connection && !connection->filter.Bind()) {
        ReportStartFailure(L"Init filter-lib dll fail!");
        return kNtUnsuccessful;
    }

    uint32_t status = kNtNoMemory;
    if (connection) {
        connection->id = ++state.lastConnectionId;
        state.connection.Set(connection);
        state.onFailure = onFailure;
        status = StartServer(*connection);
    }
    if (IsNegative(status)) {
        Log(kLogError, kInitName, L"Init CommPort fail!\n");
        _DeInitUmManagerStateCommPort();
        return status;
    }

    releaseNativeTable.Dismiss();
    state.started = true;
    g_tracker.init();
    return kNtSuccess;
}

void DeInitUmCommPort()
{
    constexpr auto kName = L"DeInitUmCommPort()";
    if (!_g_UmCommPortState.started.exchange(false)) {
        return;
    }

    LogEntry(kName);
    _DeInitUmManagerStateCommPort();
    _ReleaseNtDllWrapper();
    g_tracker.setEnabled(false);
    g_tracker.Dump(L"OrvaneEventTrackCP.log");
    Log(kLogDebug, kName, L"<<<");
}

void ExpectCommPortDisconnect()
{
    if (const std::shared_ptr<Connection> connection = _g_UmCommPortState.connection.Get()) {
        connection->disconnectExpected = true;
    }
}

uint32_t ReplyEventActionCommPort(EventAction* action, const ReplyExtension* /*extension*/)
{
    if (!action) {
        return ERROR_INVALID_PARAMETER;
    }
    CommPortReply& reply = action->commPortReply;
    if (reply.verdict.replied) {
        return 0;
    }

    // A message id means something only on the connection that it came from.
    const std::shared_ptr<Connection> connection = _g_UmCommPortState.connection.Get();
    if (!connection || connection->id != action->connectionId) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    }

    const HRESULT result = connection->filter.FilterReplyMessage(connection->port, &reply, sizeof(reply));
    reply.verdict.replied = result == S_OK;
    return result;
}

void _TrackEventActionCommPort(EventAction* action, uint32_t result)
{
    g_tracker.NoteReply(*action, result);
}

uint32_t CommPortSendMessageToKernel(const void* input, DWORD inputLength, void* output, DWORD outputLength,
                                     DWORD* bytesReturned)
{
    constexpr auto kName = L"CommPortSendMessageToKernel";
    if (!input || inputLength != kCommandSize) {
        Log(kLogDebug, kName, L"<<< Invalid parameter");
        return kNtInvalidParameter;
    }

    const std::shared_ptr<Connection> connection = _g_UmCommPortState.connection.Get();
    if (!_g_UmCommPortState.started || !connection) {
        Log(kLogDebug, kName, L"<<< Commport not ready");
        return kNtUnsuccessful;
    }
    return connection->filter.FilterSendMessage(connection->port, input, inputLength, output, outputLength,
                                                bytesReturned);
}

} // namespace orvane
