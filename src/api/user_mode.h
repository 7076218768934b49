// The user-mode part's steps of initialisation and execution: the hook modules' transport and their configuration.
#pragma once

#include "foundation/status.h"

namespace orvane {

Status _ORVANE_InitializeUM();
// Harmless when the part never started, and needed when its start has failed.
Status _ORVANE_DeInitializeUM();

Status ORVANE_UmStartExecute();
Status _ORVANE_StopExecuteUM();

} // namespace orvane
