// The record that carries one event from its arrival to the client's last release: a private copy of the report, and
// what its transport needs to send the verdict back.
#pragma once

#include "foundation/owners.h"
#include "transport/hook_messages.h"
#include "transport/kernel_messages.h"

#include <orvane/events.h>

#include <atomic>

namespace orvane {

enum TransportKind : int32_t {
    EventTransportLPC,
    EventTransportCommPort,
    EventTransportSharedMem,
    EventTransportIEvent, // made inside the library
    kTransportKindCount,
};

// Where a hook module waits for its verdict. The handles are duplicates in this process.
struct SharedMemDescriptor {
    Mid mid;
    UniqueHandle completionEvent;
    UniqueHandle section;
    uint32_t contextOffset;
};

struct EventAction {
    std::atomic<int32_t> lRefCount = 1;
    TransportKind kind;
    uint32_t messageId; // its key in the transport's tracker
    HeapPtr<EventReport> pReport;

    // Held from setting a verdict until it is sent, so that two replies at once send one. Guards what follows.
    SRWLOCK replyLock;

    // EventTransportLPC
    LpcReplyMessage lpcReply;

    // EventTransportCommPort
    CommPortReply commPortReply;
    uint64_t connectionId;

    // EventTransportSharedMem
    CommandStatus replyWord;
    SharedMemDescriptor sharedMem;
};

void ReferenceEventAction(EventAction* action);
// The last release frees the record, its report and the handles that no reply has closed.
void ReleaseEventAction(EventAction* action);

struct EventActionReleaser {
    void operator()(EventAction* action) const { ReleaseEventAction(action); }
};

// Owns one reference.
using EventActionPtr = std::unique_ptr<EventAction, EventActionReleaser>;

// A zeroed record without a report, or null.
EventActionPtr AllocateEventAction(TransportKind kind);

// Gives the record its report, and the report its way back to the record. False for a null report.
bool AttachEventReport(EventAction& action, HeapPtr<EventReport> report);

// Copies a report out of memory that may fault or change meanwhile, of which `available` bytes belong to the sender.
// Null when it is no report, does not fit, or memory is short. The copy is padded with zeros: every field of
// EventReport can be read and written, and so can kReportPadding bytes behind ulLength.
constexpr size_t kReportPadding = 16;
HeapPtr<EventReport> _DuplicateEventReport(const void* source, size_t available);

EventActionPtr AllocateEventActionCommPort(const CommPortMessage& message, size_t receivedSize);
EventActionPtr AllocateEventActionLPC(const LpcRequestMessage& message);
// Takes the report over without copying it. Without a record the report is freed.
EventActionPtr AllocateEventActionOrvaneIEvent(HeapPtr<EventReport> report);

} // namespace orvane
