// Sends configuration records to the driver.
#pragma once

#include "foundation/status.h"

#include <orvane/control.h>

namespace orvane {

// ORVANE_SetConfigToDevice for every ID that goes to the driver, log lines included. Never throws.
Status SendConfigRecord(uint32_t configId, const void* data);

// Its first line, for the IDs that go elsewhere.
void LogConfigRecordEntry(uint32_t configId);

} // namespace orvane
