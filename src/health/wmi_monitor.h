// Watches WMI for permanent event subscriptions, and for new instances and classes, on up to three threads. What they
// find reaches the client as integration reports.
#pragma once

#include <cstdint>

namespace orvane {

// Switches one filter bit of a WMI event. The first bit starts the thread that serves it, and false means that it
// could not be started. A thread whose bits are all off keeps running and drops its events.
bool WMI_UpdateFunction(uint32_t eventId, bool isSet, uint64_t filterBit);

// Stops the event's threads and forgets its bits.
void WMI_DeinitFunction(uint32_t eventId);

// Events are reported between these two calls, and dropped at other times.
void SetWmiStarted();
void ClearWmiStarted();

} // namespace orvane
