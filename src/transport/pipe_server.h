// The server that receives the hook modules' events: announced over a named pipe, carried in shared memory.
#pragma once

#include "transport/event_action.h"

namespace orvane {

// Called on the server's thread when it stops serving, for whatever reason.
using PipeServerEndHandler = void (*)();

// Both run under the transport lock. The start returns 0 or a Win32 error; a stop must follow even when it has failed.
DWORD InitUmCommSharedMem(PipeServerEndHandler onEnd);
void DeInitUmCommSharedMem();

// The CompleteReplyFunction of this transport.
void _TrackEventActionUmSharedMem(EventAction* action, uint32_t result);

} // namespace orvane
