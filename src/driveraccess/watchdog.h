// The tick by which the driver can tell that the client process is alive.
#pragma once

#include <windows.h>

#include <cstdint>

namespace orvane {

// True when the tick runs afterwards. It does not when bit 31 of the setting WDC is clear.
bool StartWatchdogTick(HANDLE device);
void StopWatchdogTick();

// What the driver is told: the configuration word, and the event, which is INVALID_HANDLE_VALUE while the tick is off.
uint32_t GetWatchdogConfig();
HANDLE GetWatchdogTickEvent();

} // namespace orvane
