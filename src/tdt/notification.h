// The function through which the TDT module calls back, mostly on threads of its own.
#pragma once

#include <windows.h>

#include <cstdint>

namespace orvane {

// Logs the module's debug lines and delivers its detections. Nothing that goes wrong travels back to the module.
void my_notify_callback(int32_t type, const uint8_t* buffer) noexcept;

// True while the module has called back on this thread, and so in the client's event callback for a detection.
bool IsInsideNotification();

// Waits until no thread is inside a notification. False when the time runs out, and at once when this one is.
[[nodiscard]] bool AwaitNotifications(DWORD timeoutMs);

} // namespace orvane
