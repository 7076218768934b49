// The TDT part's steps of initialisation and execution.
#pragma once

#include "foundation/status.h"

namespace orvane {

bool _ORVANE_InitializeTDT();
// Harmless when the part never started.
void _ORVANE_DeInitializeTDT();

Status _ORVANE_StartExecuteTDT();
// Clears the TDT event's filter, so the module runs again only when the client sets that anew.
void _ORVANE_StopExecuteTDT();

} // namespace orvane
