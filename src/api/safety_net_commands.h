// The commands that address the safety net of the product's driver, of the TDT driver, or of both.
#pragma once

#include "api/command_call.h"

namespace orvane {

Status OnResetBsodLoop(const CommandCall& call);
Status OnSetFailureCountThreshold(const CommandCall& call);
Status OnSetBsodLoopPrevention(const CommandCall& call);
Status OnSetAutoReset(const CommandCall& call);

} // namespace orvane
