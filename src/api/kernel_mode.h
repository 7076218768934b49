// The kernel-mode part of initialisation: checks the driver, starts its transports, and registers with it.
#pragma once

#include "foundation/status.h"

namespace orvane {

// A failure may leave the part half started; _ORVANE_DeInitializeKM undoes any state.
Status _ORVANE_InitializeKM();
Status _ORVANE_DeInitializeKM();

} // namespace orvane
