// The way of a verdict back to its sender, through the tables of the transport that delivered the event.
#pragma once

#include "transport/event_action.h"

namespace orvane {

// Sends the verdict that the record holds, unless one has been sent. Called with the record's reply lock held; returns
// 0 or the transport's error.
using ReplyFunction = uint32_t (*)(EventAction* action, const ReplyExtension* extension);
// Told of every reply of the client, and its result.
using CompleteReplyFunction = void (*)(EventAction* action, uint32_t result);

// Fills or, with nulls, clears a transport's entries. The client cannot reply through a transport without one.
void SetReplyFunctions(TransportKind kind, ReplyFunction reply, CompleteReplyFunction complete);

// Sets the verdict and sends it, as one step.
uint32_t SendVerdict(EventAction& action, bool block, ReplyFunction reply, const ReplyExtension* extension = nullptr);

} // namespace orvane
