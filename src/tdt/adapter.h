// Ties the TDT module to the library's life: initialisation, the TDT event's switch, execution and the settings.
// Nothing here throws.
#pragma once

#include <orvane/tdt.h>

#include <span>

namespace orvane {

// Prepares the wrapper and checks that the module's file is there. Nothing is loaded yet.
bool TDTAdapter_Init(bool requireServiceRunning);

// Stops, de-initialises and releases the module, also during process detach. Always true.
bool TDTAdapter_Deinit();

// The update function of the TDT event: switching on loads and starts the module, switching off is TDTAdapter_Deinit.
// The module may answer either only once the client's event callback has returned, so hold no lock that it may need.
bool TDTAdapter_ConfigUpdateFunction(uint32_t configId, bool isSet, uint64_t filterBit);

// Both do nothing while the TDT event is switched off. Stopping is always true.
bool TDTAdapter_Start();
bool TDTAdapter_Stop();

// The processes that the module leaves alone. False while it is not started.
bool TDTAdapter_AddExceptionPID(uint32_t processId);
bool TDTAdapter_RemoveExceptionPID(uint32_t processId);

// The buffers hold the tables of tdt_config.fbs, and must be the library's own copies.
bool TDTAdapter_ApplyConfigValue(std::span<const uint8_t> buffer);
bool TDTAdapter_ApplyConfigStrings(std::span<const uint8_t> buffer);

// Tells the client's telemetry functions whether the module runs, and its versions.
void ReportTDTStatus();

bool _IsWindows10OrGreater();

} // namespace orvane
