#include "transport/transport.h"

#include "foundation/load_order.h"
#include "foundation/lock.h"
#include "transport/hook_event.h"
#include "transport/lpc.h"
#include "transport/verdict.h"

namespace orvane {
namespace {

[[gnu::init_priority(load_order::kTransportLock)]] CLockEvent g_transportLock;
KmTransportMode g_kmTransportMode = KmTransportMode::None;

// The LPC entries are always empty: only that server's own answers reach the driver.
bool FailKernelTransports()
{
    SetReplyFunctions(EventTransportCommPort, nullptr, nullptr);
    return false;
}

uint32_t _NoOpReturnZero(EventAction* /*action*/, const ReplyExtension* /*extension*/)
{
    return 0;
}

} // namespace

bool UmInitKm2UmCommunication(bool hookingDisabled, PortFailureHandler onPortFailure)
{
    const ScopedLock lock(g_transportLock);
    g_kmTransportMode = hookingDisabled ? KmTransportMode::None : KmTransportMode::CommPort;

    if (IsNegative(InitUmLPC(/*keepServing=*/false))) {
        return FailKernelTransports();
    }
    if (g_kmTransportMode != KmTransportMode::CommPort) {
        return false;
    }
    if (IsNegative(InitUmCommPort(onPortFailure))) {
        return FailKernelTransports();
    }
    SetReplyFunctions(EventTransportCommPort, ReplyEventActionCommPort, _TrackEventActionCommPort);
    return true;
}

void UmDeInitKm2UmCommunication()
{
    const ScopedLock lock(g_transportLock);
    if (std::exchange(g_kmTransportMode, KmTransportMode::None) == KmTransportMode::CommPort) {
        DeInitUmCommPort();
    }
    DeInitUmLPC();
}

KmTransportMode GetKmTransportMode()
{
    const ScopedLock lock(g_transportLock);
    return g_kmTransportMode;
}

bool _InitUmSharedMemTransport(PipeServerEndHandler onServerEnd)
{
    const ScopedLock lock(g_transportLock);
    if (InitUmCommSharedMem(onServerEnd) != ERROR_SUCCESS) {
        SetReplyFunctions(EventTransportSharedMem, nullptr, nullptr);
        SetReplyFunctions(EventTransportIEvent, nullptr, nullptr);
        return false;
    }
    SetReplyFunctions(EventTransportSharedMem, ReplyEventActionUmSharedMem, _TrackEventActionUmSharedMem);
    SetReplyFunctions(EventTransportIEvent, _NoOpReturnZero, nullptr);
    return true;
}

void _DeInitUmSharedMemTransport()
{
    const ScopedLock lock(g_transportLock);
    DeInitUmCommSharedMem();
}

} // namespace orvane
