// Writes a full-memory dump of a process with the system's debugging-help library.
#pragma once

#include "foundation/status.h"

namespace orvane {

// The file is named after the local time and the process, and stays whatever fails after it was created.
Status WriteProcessDump(uint32_t processId, const wchar_t* folder);

} // namespace orvane
