// Switches the library's own event sources when an event's filter bits change.
#pragma once

#include "foundation/status.h"

#include <orvane/event_config.h>

namespace orvane {

// Tells the handler of every bit that differs from the last record. One that fails does not keep the others from
// running.
Status DoConfigUpdate(const EventSetupConfig& record);

// Stops the sources that have a way to be stopped, and takes every bit to be off.
void DeinitConfigUpdateTable();

} // namespace orvane
