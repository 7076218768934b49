// The rules that say whether an event would harm a protected item, one for each type of event. They read the report
// where the caller has it, so they run inside CatchFaults.
#pragma once

#include <orvane/event_report.h>

namespace orvane {

// Lets the children of a family into the process list, and takes ended processes out.
void _TrackProtectedProcessFamily(const EventReport& report);

// Also writes the granted access.
bool ProtectionCheck_Process(EventReport& report);
bool ProtectionCheck_API(const EventReport& report);
bool ProtectionCheck_Integration(const EventReport& report);
bool ProtectionCheck_File(const EventReport& report);
bool ProtectionCheck_Registry(const EventReport& report);

} // namespace orvane
