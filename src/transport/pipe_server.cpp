#include "transport/pipe_server.h"

#include "foundation/export_frame.h"
#include "foundation/load_order.h"
#include "transport/hook_event.h"
#include "transport/pipe_instances.h"
#include "transport/server.h"

namespace orvane {
namespace {

constexpr auto kInitName = L"InitUmCommSharedMem()";

constexpr DWORD kRecycleIntervalMs = 3000;

enum class ServerState : uint32_t {
    NotStarted,
    Ready,
    Running,
};

struct PipeServer {
    PipeServerEndHandler onEnd;
    PipeInstances instances;
    UniqueHandle initEvent;
    UniqueHandle terminateEvent;
    Thread thread;
};

[[gnu::init_priority(load_order::kSharedMemTracker)]] EventTracker g_tracker;
[[gnu::init_priority(load_order::kConnections)]] std::unique_ptr<PipeServer> g_server;
std::atomic<ServerState> g_serverState;
bool g_started;

// False when no record could be made of the request.
bool _ProcessSharedMemEvent(const PipeEventRequest& request)
{
    constexpr auto kName = L"_ProcessSharedMemEvent()";

    bool faulted = false;
    EventActionPtr action = AllocateEventActionSharedMem(request, faulted);
    if (!action) {
        Log(kLogDebug, kName, L"<<< AllocateEventActionSharedMem %s. Drop message Mid(x%x,x%x,x%x)",
            faulted ? L"exception" : L"failed", request.mid[0], request.mid[1], request.mid[2]);
        return false;
    }

    DeliverEvent(std::move(action),
                 {.tracker = g_tracker,
                  .reply = ReplyEventActionUmSharedMem,
                  .function = kName,
                  .immediateReplyFailed = L"<<< ReplyEventActionUmSharedMem asynchronous event action failed! "
                                          L"pEventAction = %p, rc = (%u)",
                  .refused = L"<<< QueueEventItemCallback() is failed! Drop this event. Cause: event queue is full or "
                             L"callback function failed"});
    return true;
}

DWORD GiveUp(DWORD error)
{
    Log(kLogError, kPipeServerThreadName, L"Server: Unrecoverable error(%u)", error);
    return error;
}

DWORD ServeUntilShutdown(PipeInstances& instances)
{
    ULONGLONG lastPass = GetTickCount64();
    for (;;) {
        const PipeInstances::Packet packet = instances.TakePacket(kRecycleIntervalMs);
        if (packet.Arrived()) {
            if (instances.IsShutdown(packet)) {
                Log(kLogDebug, kPipeServerThreadName, L"Server: IOCP returned SHUTTING DOWN(%u)", instances.Count());
                return ERROR_SUCCESS;
            }
            instances.Dispatch(packet);
        } else if (packet.error != WAIT_TIMEOUT) {
            return GiveUp(packet.error);
        }

        // A busy server never times out, and must get its instances back all the same.
        const ULONGLONG now = GetTickCount64();
        if (!packet.Arrived() || now - lastPass >= kRecycleIntervalMs) {
            lastPass = now;
            if (!instances._PipeInstanceRecycle()) {
                return GiveUp(WAIT_TIMEOUT);
            }
        }
    }
}

DWORD Serve(PipeServer& server)
{
    if (const DWORD error = server.instances.Open()) {
        return error;
    }

    g_serverState = ServerState::Ready;
    if (!SetEvent(server.initEvent.Get())) {
        Log(kLogDebug, kPipeServerThreadName, L"Server: Set UmInitEvent Failed (%u)", GetLastError());
        return GetLastError();
    }
    g_serverState = ServerState::Running;
    Log(kLogDebug, kPipeServerThreadName, L"Server: Start, %u pipe instances, name= %s", server.instances.Count(),
        server.instances.Name());

    const DWORD status = ServeUntilShutdown(server.instances);
    server.onEnd();
    server.instances.Drain();
    return status;
}

DWORD _UmCommSharedMemServerThread(void* context)
{
    auto& server = *static_cast<PipeServer*>(context);
    const ScopeExit announceEnd([&] { SetEvent(server.terminateEvent.Get()); });

    Log(kLogDebug, kPipeServerThreadName, L">>> Server");
    const DWORD status = Serve(server);
    Log(kLogDebug, kPipeServerThreadName, L"<<< Server, Status = %u(0x%x)", status, status);
    return status;
}

DWORD LogStartFailure(const wchar_t* format)
{
    const DWORD error = GetLastError();
    Log(kLogDebug, kInitName, format, error);
    return error;
}

DWORD StartServer(PipeServer& server)
{
    server.initEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!server.initEvent) {
        return LogStartFailure(L"Create UmInitEvent failed (%u)");
    }
    server.terminateEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!server.terminateEvent) {
        return LogStartFailure(L"Create UmTerminateEvent failed (%u)");
    }
    if (!server.thread.Start(_UmCommSharedMemServerThread, &server)) {
        return LogStartFailure(L"Create QnUmEvtServer thread failed (%u)");
    }

    DWORD status = ERROR_SUCCESS;
    if (!SetThreadPriority(server.thread.Handle(), THREAD_PRIORITY_TIME_CRITICAL)) {
        status = LogStartFailure(L"Adjust QnUmEvtServer thread failed (%u)");
    }

    g_tracker.init();
    g_started = true;
    Log(kLogDebug, kInitName, L"Wait for UmInitEvent INFINITE....");
    const HANDLE endedOrReady[] = {server.terminateEvent.Get(), server.initEvent.Get()};
    if (WaitForMultipleObjects(2, endedOrReady, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
        Log(kLogDebug, kInitName, L"Sever thread init failed!");
        return kErrorsEncountered;
    }
    return status;
}

void _DeInitUmStateSharedMem()
{
    constexpr auto kName = L"_DeInitUmStateSharedMem";

    Log(kLogDebug, kName, L">>> %u", g_serverState.load());
    if (std::unique_ptr<PipeServer> server = std::move(g_server)) {
        server->instances.PostShutdown();
        JoinServerThread(server->thread, kName, L"");

        const bool isIdle = server->instances.Close();
        server->initEvent.Reset();
        server->terminateEvent.Reset();
        if (!isIdle) {
            std::ignore = server.release();
        }
    }
    Log(kLogDebug, kName, L"<<<");
}

} // namespace

DWORD InitUmCommSharedMem(PipeServerEndHandler onEnd)
{
    DWORD status = ERROR_SUCCESS;
    if (!g_started) {
        g_serverState = ServerState::NotStarted;
        g_server.reset(new (std::nothrow) PipeServer{onEnd, PipeInstances(_ProcessSharedMemEvent)});
        status = g_server ? StartServer(*g_server) : ERROR_NOT_ENOUGH_MEMORY;
        if (status != ERROR_SUCCESS) {
            _DeInitUmStateSharedMem();
        }
    }
    Log(kLogDebug, kInitName, L"<<< status = %u", status);
    return status;
}

void DeInitUmCommSharedMem()
{
    constexpr auto kName = L"DeInitUmCommSharedMem()";

    LogEntry(kName);
    if (g_started) {
        _DeInitUmStateSharedMem();
        g_tracker.setEnabled(false);
        g_tracker.Dump(L"OrvaneEventTrackSM.log");
        g_serverState = ServerState::NotStarted;
        g_started = false;
        Log(kLogDebug, kName, L"<<<");
    }
}

void _TrackEventActionUmSharedMem(EventAction* action, uint32_t result)
{
    g_tracker.NoteReply(*action, result);
}

} // namespace orvane
