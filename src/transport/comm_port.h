// The transport of the driver's events: the client's side of a Filter Manager communication port.
#pragma once

#include "transport/event_action.h"

namespace orvane {

// Called on the server's thread when the port has failed for good, so that the driver stops sending.
using PortFailureHandler = void (*)();

// Starts the server, which connects once the driver sets its init event. Returns a native status. The two run under the
// transport lock.
uint32_t InitUmCommPort(PortFailureHandler onFailure);
void DeInitUmCommPort();

// From now on it is no failure when the driver closes its end. The server serves on until it does, or is stopped.
void ExpectCommPortDisconnect();

// The transport's entries in the reply tables.
uint32_t ReplyEventActionCommPort(EventAction* action, const ReplyExtension* extension);
void _TrackEventActionCommPort(EventAction* action, uint32_t result);

// Sends a command of 32 bytes and waits for the answer. Returns the HRESULT of the send, kNtInvalidParameter, or
// kNtUnsuccessful while the transport is stopped.
uint32_t CommPortSendMessageToKernel(const void* input, DWORD inputLength, void* output, DWORD outputLength,
                                     DWORD* bytesReturned);

} // namespace orvane
