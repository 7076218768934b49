// One event of a hook module: taken out of the sender's shared memory, and answered there.
#pragma once

#include "transport/event_action.h"

namespace orvane {

// Null when the request leads to no report; `faulted` then tells whether the sender's memory gave way.
EventActionPtr AllocateEventActionSharedMem(const PipeEventRequest& request, bool& faulted);

// The ReplyFunction of this transport. The first reply closes the sender's handles, whether it succeeds or not, and
// wakes the sender whenever its context has taken the verdict.
uint32_t ReplyEventActionUmSharedMem(EventAction* action, const ReplyExtension* extension);

} // namespace orvane
