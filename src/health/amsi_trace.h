// Switches the event-tracing session that records the system's Antimalware Scan Interface into a file.
#pragma once

#include "foundation/status.h"

#include <orvane/commands.h>

namespace orvane {

// Each instance index below this has a session of its own.
constexpr int kAmsiTraceSessionCount = 4;

// One call at a time for a session. Nothing else ever stops one: it outlives the library.
Status TogglePRAXTrace(const AMSITraceConfig* config, int instanceIndex);

} // namespace orvane
