// Reads what a WMI event object says, and makes an integration report of it.
#pragma once

#include "foundation/owners.h"
#include "schemas/integration_event_generated.h"

#include <orvane/event_config.h>
#include <orvane/event_report.h>

#include <wbemidl.h>

#include <string>

namespace orvane {

struct WmiEventRecord {
    IWbemClassObject& event;
    Varo::WmiEventKind kind;
    std::wstring wmiNamespace;
    std::wstring className;
    std::wstring filterName;
    std::wstring consumerName;
    std::wstring objectText;
    std::wstring path;
    uint64_t filterMask; // the slot's, when the event arrived
};

// The parsers for instance-creation and for class-operation events. They fill in the kind and the names, and are true
// when the event is to be reported.
bool UpdataData(WmiEventRecord& record);
bool UpdataData_ClassOperation(WmiEventRecord& record);

// Null on failure.
HeapPtr<EventReport> wrap_event_report(uint32_t eventId, const WmiEventRecord& record);

} // namespace orvane
