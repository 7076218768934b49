// Switches the reporting of the library's parts on and off. These are the steps that others need besides the exports.
#pragma once

#include "foundation/status.h"

namespace orvane {

// Also called from the communication port's thread, when the port fails.
Status _ORVANE_StopExecuteKM();

} // namespace orvane
