// The stand-in for the kernel driver. It runs in the host's process, attached to the loaded library.
#pragma once

#include "sim/driver/control_device.h"
#include "sim/driver/filter_port.h"
#include "sim/driver/lpc_port.h"

namespace sim {

// When the library registers, the driver lets it connect to the communication port; on the LPC-offset request it makes
// its control request. Giving either request another handler takes that away. It must outlive the library's
// de-initialisation.
class Driver {
public:
    static constexpr uint32_t kControlMessageId = 0x51;
    static constexpr uint64_t kControlValue = 0x1122334455667788;

    explicit Driver(HMODULE module);

    // Connects to the LPC port, and returns the reply to the request.
    std::optional<Bytes> MakeControlRequest();
    static Bytes ControlRequest();

    ControlDevice device;
    FilterPort port;
    LpcPort lpc;
};

} // namespace sim
