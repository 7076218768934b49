// The driver takes a predefined key only to open or create one. For its other requests the predefined keys become real
// ones here: from a cache that lives as long as the connection, or opened for the one request.
#pragma once

#include "driveraccess/utility/protocol.h"

namespace orvane::utility {

// A key that does not open leaves its slot empty.
void OpenRootKeys();
void CloseRootKeys();

// Sends a request about the key, which is resolved for that access, and returns the error of the call or the status.
DWORD PerformOnKey(HKEY key, REGSAM access, QNSAL_REGISTRY_REQUEST& request);

} // namespace orvane::utility
