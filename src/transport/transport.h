// Starts and stops the transports, and enters them in the reply tables. One lock orders all of these operations.
#pragma once

#include "transport/comm_port.h"
#include "transport/pipe_server.h"

namespace orvane {

// How the driver is to send its events.
enum class KmTransportMode : uint32_t {
    None = 0,
    CommPort = 2,
};

// Starts the LPC server and the communication port's. It fails without mini-filter hooking, and a failure may leave the
// LPC server running until the stop.
[[nodiscard]] bool UmInitKm2UmCommunication(bool hookingDisabled, PortFailureHandler onPortFailure);
void UmDeInitKm2UmCommunication();
KmTransportMode GetKmTransportMode();

// Starts the hook modules' server, and with it lets the client reply to library-made reports. The stop must follow a
// failed start too.
[[nodiscard]] bool _InitUmSharedMemTransport(PipeServerEndHandler onServerEnd);
void _DeInitUmSharedMemTransport();

} // namespace orvane
