// What the three servers share: handing an event to the client or answering it, and stopping the server's thread.
#pragma once

#include "foundation/thread.h"
#include "transport/event_tracker.h"
#include "transport/verdict.h"

namespace orvane {

// How long a server's thread is given to end.
constexpr DWORD kServerStopMs = 5000;

struct Delivery {
    EventTracker& tracker;
    ReplyFunction reply;

    // The transport's own words for the log.
    const wchar_t* function;
    const wchar_t* immediateReplyFailed; // formats the record's address and the error; may be null
    const wchar_t* refused;
};

// Sees to it that the sender gets one answer: allow at once when it does not wait, the client's verdict when the client
// takes the event over, and allow when it does not.
void DeliverEvent(EventActionPtr action, const Delivery& delivery);

// Waits for a thread that has been woken, terminates it as the last resort, and closes it. Not every transport ends its
// lines about process detach with a line break.
void JoinServerThread(Thread& thread, const wchar_t* function, const wchar_t* lineEnd);

} // namespace orvane
