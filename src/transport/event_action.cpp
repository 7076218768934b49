#include "transport/event_action.h"

#include "foundation/guard.h"
#include "foundation/log.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace orvane {
namespace {

constexpr uint32_t kMinReportLength = 128;

bool IsSupported(ReportMemoryType type)
{
    return type >= ReportMemoryType::Inline && type <= ReportMemoryType::OtherAddress;
}

// The part of a message's report field that arrived, given the size of the whole message.
template <typename Message>
std::span<const uint8_t> ReceivedReportField(const Message& message, size_t receivedSize)
{
    constexpr size_t kStart = offsetof(Message, report);
    return {message.report, std::clamp(receivedSize, kStart, sizeof(Message)) - kStart};
}

HeapPtr<EventReport> DuplicateKernelReport(ReportMemoryType type, std::span<const uint8_t> field)
{
    if (type == ReportMemoryType::Inline) {
        return _DuplicateEventReport(field.data(), field.size());
    }
    const void* address = nullptr;
    if (field.size() >= sizeof(address)) {
        std::memcpy(&address, field.data(), sizeof(address));
    }
    return _DuplicateEventReport(address, SIZE_MAX);
}

} // namespace

void ReferenceEventAction(EventAction* action)
{
    if (action) {
        ++action->lRefCount;
    }
}

void ReleaseEventAction(EventAction* action)
{
    if (action && --action->lRefCount == 0) {
        delete action;
    }
}

EventActionPtr AllocateEventAction(TransportKind kind)
{
    return EventActionPtr(new (std::nothrow) EventAction{.kind = kind});
}

bool AttachEventReport(EventAction& action, HeapPtr<EventReport> report)
{
    if (!report) {
        return false;
    }
    report->pEventAction = &action;
    action.pReport = std::move(report);
    return true;
}

HeapPtr<EventReport> _DuplicateEventReport(const void* source, size_t available)
{
    struct {
        uint32_t version;
        uint32_t length;
    } head = {};
    if (available < kMinReportLength || GuardedCopy(&head, source, sizeof(head)) ||
        head.version != EVENT_REPORT_VERSION || head.length < kMinReportLength || head.length > available) {
        return nullptr;
    }

    const size_t size = std::max<size_t>(head.length, sizeof(EventReport)) + kReportPadding;
    HeapPtr<EventReport> copy(static_cast<EventReport*>(std::calloc(1, size)));
    if (!copy || GuardedCopy(copy.get(), source, head.length)) {
        return nullptr;
    }

    // The sender may have changed these since they were checked.
    copy->ulVersion = head.version;
    copy->ulLength = head.length;
    return copy;
}

EventActionPtr AllocateEventActionCommPort(const CommPortMessage& message, size_t receivedSize)
{
    if (!IsSupported(message.memoryType)) {
        Log(kLogDebug, L"AllocateEventActionCommPort", L"Nonsupported memory type of communication port message: %d\n",
            message.memoryType);
        return nullptr;
    }

    EventActionPtr action = AllocateEventAction(EventTransportCommPort);
    if (!action || !AttachEventReport(*action, DuplicateKernelReport(message.memoryType,
                                                                     ReceivedReportField(message, receivedSize)))) {
        return nullptr;
    }
    action->messageId = static_cast<uint32_t>(message.messageId);
    action->commPortReply.messageId = message.messageId;
    return action;
}

EventActionPtr AllocateEventActionLPC(const LpcRequestMessage& message)
{
    if (!IsSupported(message.memoryType)) {
        Log(kLogDebug, L"AllocateEventActionLPC", L"nonsupported LPC message memory type: %d\n", message.memoryType);
        return nullptr;
    }

    const LpcMessageHeader& request = message.header;
    EventActionPtr action = AllocateEventAction(EventTransportLPC);
    if (!action ||
        !AttachEventReport(
            *action, DuplicateKernelReport(message.memoryType, ReceivedReportField(message, request.totalLength)))) {
        return nullptr;
    }
    action->messageId = request.messageId;
    action->lpcReply.header = {.dataLength = sizeof(LpcReplyMessage) - sizeof(LpcMessageHeader),
                               .totalLength = sizeof(LpcReplyMessage),
                               .clientProcessId = request.clientProcessId,
                               .clientThreadId = request.clientThreadId,
                               .messageId = request.messageId};
    return action;
}

EventActionPtr AllocateEventActionOrvaneIEvent(HeapPtr<EventReport> report)
{
    EventActionPtr action = AllocateEventAction(EventTransportIEvent);
    if (action && !AttachEventReport(*action, std::move(report))) {
        Log(kLogDebug, L"AllocateEventActionOrvaneIEvent", L"*** Duplicate report data failed.\n");
        return nullptr;
    }
    return action;
}

} // namespace orvane
