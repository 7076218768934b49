// The process's one connection to the utility device, and what was learnt on opening it.
#pragma once

#include <windows.h>

namespace orvane::utility {

bool IsConnected();

// INVALID_HANDLE_VALUE while the connection is closed.
HANDLE GetDevice();

// Some operations are left to Windows, or use an older request.
bool IsPlainApiMode();

// Files that are only read are opened behind a filter oplock. It outlasts the connection, until the next start.
bool IsOplockMode();

// Null when the system lacks the function.
using VolumePathNamesFunction = decltype(GetVolumePathNamesForVolumeNameW);
VolumePathNamesFunction* GetVolumePathNamesFunction();

} // namespace orvane::utility
