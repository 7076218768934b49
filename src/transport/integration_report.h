// Wraps the library's own detections into integration reports and delivers them like any other event.
#pragma once

#include "foundation/owners.h"

#include <orvane/event_report.h>

#include <flatbuffers/flatbuffers.h>

#include <functional>

namespace orvane {

// Adds the payload and an IntegrationEvent root to the builder and finishes it. False, or an exception, means that
// nothing was built.
using PayloadBuilder = std::function<bool(uint32_t eventId, flatbuffers::FlatBufferBuilder& builder)>;

// Null on failure, which is logged under the given name. The subject fields are left to the caller.
HeapPtr<EventReport> CommonWrapEventReport(uint32_t eventId, uint64_t value, uint64_t filterBits,
                                           const PayloadBuilder& build,
                                           const wchar_t* function = L"CommonWrapEventReport");

// Calls the client's event callback on this thread.
void PushEventToPRAX(HeapPtr<EventReport> report);

// The value for the root's timestamp.
uint64_t IntegrationTimestamp();

} // namespace orvane
