#include "transport/lpc.h"

#include "driveraccess/config_record.h"
#include "driveraccess/control_protocol.h"
#include "foundation/export_frame.h"
#include "foundation/load_order.h"
#include "foundation/object_names.h"
#include "transport/driver_event.h"
#include "transport/server.h"

namespace orvane {
namespace {

constexpr auto kInitName = L"InitUmLPC()";
constexpr auto kThreadName = L"UmServerThreadLPC()";
constexpr size_t kPortNameChars = 20;
constexpr ULONG kMaxPoolUsage = 16384;

enum class Phase : uint32_t {
    None,
    PortCreated,
    Listening,
    Connected,
};

struct LpcState {
    bool fInitOk = false;
    bool keepServing = false;
    UniqueHandle initEvent;
    Thread thread;

    // Written by the server's thread.
    std::atomic<Phase> phase = Phase::None;
    std::atomic<uint32_t> status = kNtUnsuccessful;
    std::atomic<bool> awaitsConnection = false; // a connection would be accepted, and nothing else would wake it
    UniqueHandle serverPort;
    UniqueHandle acceptedPort;
};

[[gnu::init_priority(load_order::kLpcTracker)]] EventTracker g_tracker;
[[gnu::init_priority(load_order::kConnections)]] LpcState _g_UmLPCState;

// Only the server itself answers on this port.
uint32_t ReplyEventActionLPC(EventAction* action, const ReplyExtension* /*extension*/)
{
    LpcReplyMessage& reply = action->lpcReply;
    if (reply.verdict.replied) {
        return 0;
    }
    const uint32_t status = Ntdll_NtReplyPort(_g_UmLPCState.serverPort.Get(), &reply.header);
    reply.verdict.replied = !IsNegative(status);
    return Ntdll_RtlNtStatusToDosError(status);
}

constexpr Delivery kDelivery = {
    .tracker = g_tracker,
    .reply = ReplyEventActionLPC,
    .function = kThreadName,
    .immediateReplyFailed = nullptr,
    .refused = L"***QueueEventItemCallback() is failed! Drop this event. Cause: event queue is full or callback "
               L"function failed.\n",
};

bool BuildPortName(std::span<wchar_t, kPortNameChars> name, const wchar_t* function)
{
    if (!_BuildMachineNameSuffix(name)) {
        Log(kLogDebug, function, L"User mode LPC Port calculation failed!\n");
        return false;
    }
    return true;
}

uint32_t CreatePort()
{
    LpcState& state = _g_UmLPCState;

    wchar_t text[kPortNameChars];
    if (!BuildPortName(text, kThreadName)) {
        return kNtUnsuccessful;
    }
    Log(kLogDebug, kThreadName, L"User mode creates LPC Port: %ws\n", text);

    HANDLE port = nullptr;
    NativeObjectName name(text);
    const uint32_t status = Ntdll_NtCreatePort(&port, name.Attributes(), 0, sizeof(LpcRequestMessage), kMaxPoolUsage);
    if (IsNegative(status)) {
        return status;
    }

    state.serverPort.Reset(port);
    state.awaitsConnection = true;
    state.phase = Phase::PortCreated;
    state.status = kNtSuccess;
    return Ntdll_NtSetEvent(state.initEvent.Get(), nullptr);
}

uint32_t AcceptConnection()
{
    LpcState& state = _g_UmLPCState;
    state.phase = Phase::Listening;

    // Only the header is asked for, but whoever connects decides how much arrives.
    LpcRequestMessage request = {.header = {.totalLength = sizeof(LpcMessageHeader)}};
    uint32_t status = Ntdll_NtListenPort(state.serverPort.Get(), &request.header);
    state.awaitsConnection = false;
    if (IsNegative(status)) {
        return status;
    }

    HANDLE port = nullptr;
    LpcRemoteView clientView = {.length = sizeof(clientView)};
    status = Ntdll_NtAcceptConnectPort(&port, nullptr, &request.header, TRUE, nullptr, &clientView);
    if (IsNegative(status)) {
        return status;
    }
    state.acceptedPort.Reset(port);
    return Ntdll_NtCompleteConnectPort(port);
}

// True for the control request.
bool HandleRequest(LpcRequestMessage& message)
{
    const HANDLE port = _g_UmLPCState.serverPort.Get();

    EventActionPtr action = AllocateEventActionLPC(message);
    if (!action) {
        const uint32_t error = Ntdll_RtlNtStatusToDosError(Ntdll_NtReplyPort(port, &message.header));
        Log(kLogDebug, kThreadName, L"AllocateEventActionLPC() failed! Drop this event and reply it: %d\n", error);
        return false;
    }
    if (action->pReport->ulEventType != EVENT_TYPE_LPC_CONTROL) {
        DeliverEvent(std::move(action), kDelivery);
        return false;
    }

    const LpcControlAnswer answer = {
        .messageId = action->messageId, .controlValue = action->pReport->ullControlValue, .serverPort = port};
    SendConfigRecord(CFG_LPC_CONTROL_REPLY, &answer);
    SendVerdict(*action, false, ReplyEventActionLPC);
    return true;
}

// Whoever connects waits until it is accepted or refused. That may be our own stop, which the driver just got ahead of.
void RefuseIfConnection(LpcMessageHeader& header)
{
    if (header.type == LpcMessageType::ConnectionRequest) {
        HANDLE none = nullptr;
        Ntdll_NtAcceptConnectPort(&none, nullptr, &header, FALSE, nullptr, nullptr);
    }
}

uint32_t Serve()
{
    LpcState& state = _g_UmLPCState;
    state.phase = Phase::Connected;

    for (;;) {
        LpcRequestMessage message = {};
        const uint32_t status = Ntdll_NtReplyWaitReceivePort(state.serverPort.Get(), nullptr, nullptr, &message.header);
        if (status != kNtSuccess) {
            if (IsNegative(status) && status != kNtInvalidCid && status != kNtUnsuccessful) {
                Log(kLogDebug, kThreadName, L"***UmServerThreadLPC(): User message receive from Km failed x%lx\n",
                    status);
            }
            Log(kLogDebug, kThreadName, L"***Ntdll_NtReplyWaitReceivePort() failed! x%lx\n", status);
            return status;
        }

        const LpcMessageType type = message.header.type;
        if (type == LpcMessageType::PortClosed || type == LpcMessageType::ClientDied) {
            Log(kLogDebug, kThreadName,
                L"UmServerThreadLPC(): UM message receive from Kernel PORT_CLOSED or CLIENT_DIED! %d\n",
                static_cast<int>(type));
            return kNtMessageLost;
        }
        if (type != LpcMessageType::Request) {
            Log(kLogDebug, kThreadName, L"UM message receive message type [%x]!", static_cast<int>(type));
            RefuseIfConnection(message.header);
        } else if (HandleRequest(message) && !state.keepServing) {
            return kNtSuccess;
        }
    }
}

DWORD UmServerThreadLPC(void* /*context*/)
{
    LpcState& state = _g_UmLPCState;

    uint32_t status = CreatePort();
    if (!IsNegative(status)) {
        status = AcceptConnection();
    }
    if (!IsNegative(status)) {
        status = Serve();
    }

    state.awaitsConnection = false;
    state.status = status;
    if (IsNegative(status)) {
        Ntdll_NtSetEvent(state.initEvent.Get(), nullptr);
    }
    Log(kLogDebug, kThreadName, L"<<< UmServerThreadLPC, Status = %x(0x%X)", status, status);
    return Ntdll_RtlNtStatusToDosError(status);
}

// The server accepts the connection, learns that it was closed, and ends.
void ConnectAndCloseSelfPort()
{
    constexpr auto kName = L"ConnectAndCloseSelfPort()";
    constexpr DWORD kRetryPauseMs = 10;
    LogEntry(kName);

    wchar_t text[kPortNameChars];
    if (BuildPortName(text, kName)) {
        NativeObjectName name(text);
        SECURITY_QUALITY_OF_SERVICE quality = {sizeof(quality), SecurityImpersonation, SECURITY_DYNAMIC_TRACKING, TRUE};

        const ULONGLONG deadline = GetTickCount64() + kServerStopMs;
        while (_g_UmLPCState.awaitsConnection && GetTickCount64() < deadline) {
            HANDLE port = nullptr;
            if (!IsNegative(
                    Ntdll_NtConnectPort(&port, name.Name(), &quality, nullptr, nullptr, nullptr, nullptr, nullptr))) {
                CloseHandle(port);
                break;
            }
            Sleep(kRetryPauseMs);
        }
    }
    Log(kLogDebug, kName, L"<<<");
}

void DeInitUmManagerStateLPC()
{
    constexpr auto kName = L"DeInitUmManagerStateLPC()";
    LpcState& state = _g_UmLPCState;
    LogEntry(kName);

    if (const Phase phase = state.phase; phase != Phase::None) {
        Log(kLogDebug, kName, L">>>%d", phase);
        // In a terminating process nobody is left to accept, and the connection would wait for ever.
        if (state.awaitsConnection && !IsSet(StateFlag::ProcessTerminating)) {
            ConnectAndCloseSelfPort();
        }
    }
    JoinServerThread(state.thread, kName, L"\n");

    state.acceptedPort.Reset();
    state.serverPort.Reset();
    state.initEvent.Reset();
    state.awaitsConnection = false;
    state.phase = Phase::None;
    state.status = kNtUnsuccessful;
    Log(kLogDebug, kName, L"<<<");
}

bool StartServerThread()
{
    Thread& thread = _g_UmLPCState.thread;
    if (!thread.Start(UmServerThreadLPC)) {
        Log(kLogDebug, kInitName, L"***InitUmLPC: Create Thread  failed, error = 0x%x", GetLastError());
        WriteOrvaneLogValue(L"InitUmLPC(): Create Thread  failed, error = 0x%x", GetLastError());
        return false;
    }
    if (!SetThreadPriority(thread.Handle(), THREAD_PRIORITY_HIGHEST)) {
        Log(kLogDebug, kInitName, L"Adjust server thread failed. [0x%08x]", GetLastError());
        WriteOrvaneLogValue(L"InitUmLPC(): Adjust server thread failed. [0x%08x]", GetLastError());
    }
    g_tracker.init();
    return true;
}

} // namespace

uint32_t InitUmLPC(bool keepServing)
{
    LpcState& state = _g_UmLPCState;
    if (state.fInitOk) {
        return kNtSuccess;
    }

    if (!InitializeNtDllWrapper()) {
        Log(kLogDebug, kInitName, L"<<<< Ntdll_InitializeNtDllWrapper() failed.");
        WriteOrvaneLogValue(L"InitUmLPC(): Ntdll_InitializeNtDllWrapper() failed!");
        return kNtUnsuccessful;
    }
    ScopeExit releaseNativeTable(_ReleaseNtDllWrapper);

    const uint32_t status = CreateDriverEvent(L"\\QnUserLPCInitEvent", state.initEvent);
    if (IsNegative(status)) {
        Log(kLogDebug, kInitName, L"***Create UM init event failed, status = 0x%x", status);
        WriteOrvaneLogValue(L"InitUmLPC(): Create UM init event failed, status = 0x%x", status);
        return kNtUnsuccessful;
    }

    state.keepServing = keepServing;
    state.fInitOk = StartServerThread();
    Log(kLogDebug, kInitName, L"waits for UmInitEvent INFINITE....");
    if (state.fInitOk) {
        releaseNativeTable.Dismiss();
        // The thread too, in case it could not even set the event.
        const HANDLE readyOrEnded[] = {state.initEvent.Get(), state.thread.Handle()};
        WaitForMultipleObjects(2, readyOrEnded, FALSE, INFINITE);
    }

    if (IsNegative(state.status)) {
        DeInitUmManagerStateLPC();
    }
    return state.fInitOk ? kNtSuccess : kNtUnsuccessful;
}

void DeInitUmLPC()
{
    constexpr auto kName = L"DeInitUmLPC()";
    if (!_g_UmLPCState.fInitOk) {
        return;
    }

    LogEntry(kName);
    DeInitUmManagerStateLPC();
    _ReleaseNtDllWrapper();
    g_tracker.setEnabled(false);
    g_tracker.Dump(L"OrvaneEventTrackLPC.log");
    Log(kLogDebug, kName, L"<<<");
    _g_UmLPCState.fInitOk = false;
    _g_UmLPCState.keepServing = false;
}

} // namespace orvane
