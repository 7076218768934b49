// The dynamic configuration: keeps each event's filter words and parameters, switches the library's own event sources
// by them, and publishes them to the hook modules. It takes no lock, and none of its functions throws.
#pragma once

#include "foundation/status.h"

#include <orvane/event_config.h>

namespace orvane {

Status _Event2SetupConfig(const EventSetupConfig& record);

// Fills in the record of the event that it names.
Status _GetEvent2Config(EventSetupConfig& record);

// Both take the client's pointer as it came: to a DcSet document, and to a module ID.
Status SetupDynamicConfig(const void* buffer, size_t size);
Status CompleteDynamicConfig(const void* moduleId);

// Stops the WMI monitor, forgets the filter words and withdraws the published document. Harmless at any time.
void DoConfigDeinit();

} // namespace orvane
