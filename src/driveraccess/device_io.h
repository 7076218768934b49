// Sends a device request on an overlapped handle and waits for it.
#pragma once

#include <windows.h>

namespace orvane {

// Leaves the last error at 0 on success. Several threads may use one handle at once.
bool ASYN_DeviceIoControl(HANDLE device, DWORD code, const void* input, DWORD inputLength, void* output,
                          DWORD outputLength, DWORD* bytesReturned);

} // namespace orvane
