#include "transport/integration_report.h"

#include "foundation/guard.h"
#include "foundation/log.h"
#include "transport/client_callbacks.h"

#include <cstring>

namespace orvane {
namespace {

constexpr size_t kInitialBuilderSize = 2048;
constexpr uint32_t kDataOffset = offsetof(EventReport, Integration) + sizeof(IntegrationEventBlock);
constexpr uint32_t kEnvelopeSize = 456; // all of a report but its payload; what the block leaves is a tail of zeros
static_assert(kDataOffset == 196 && kEnvelopeSize >= sizeof(EventReport));

} // namespace

HeapPtr<EventReport> CommonWrapEventReport(uint32_t eventId, uint64_t value, uint64_t filterBits,
                                           const PayloadBuilder& build, const wchar_t* function)
{
    flatbuffers::FlatBufferBuilder builder(kInitialBuilderSize);
    if (!CatchAll(false, [&] { return build(eventId, builder); })) {
        Log(kLogError, function, L"Prepare flatbuffer fail\n");
        return nullptr;
    }
    const uint32_t payloadSize = builder.GetSize();
    Log(kLogDebug, function, L"FlatBuffer size: %d\n", payloadSize);

    const uint32_t length = payloadSize + kEnvelopeSize;
    HeapPtr<EventReport> report(static_cast<EventReport*>(std::calloc(1, length)));
    if (!report) {
        Log(kLogDebug, function, L"alloc event report fail: %d\n", GetLastError());
        return nullptr;
    }

    report->ulVersion = EVENT_REPORT_VERSION;
    report->ulLength = length;
    report->ulDataOffset = kDataOffset;
    report->ulEventType = EVENT_TYPE_INTEGRATION;
    GetSystemTime(&report->stTime);
    report->Integration = {.ulEventId = eventId,
                           .Version = INTEGRATION_EVENT_VERSION,
                           .ullValue = value,
                           .ullFilterBits = filterBits,
                           .ulFlatbufferSize = payloadSize};
    std::memcpy(reinterpret_cast<std::byte*>(report.get()) + kDataOffset, builder.GetBufferPointer(), payloadSize);
    return report;
}

void PushEventToPRAX(HeapPtr<EventReport> report)
{
    constexpr auto kName = L"PushEventToPRAX";

    EventActionPtr action = AllocateEventActionOrvaneIEvent(std::move(report));
    if (!action) {
        Log(kLogDebug, kName, L"Orvane: Alloc memory fail");
    } else if (QueueEventItemCallback(ORVANE_EVENT_CLASS_REPORT, action.get())) {
        std::ignore = action.release();
    } else {
        Log(kLogDebug, kName,
            L"QueueEventItemCallback() is failed! Drop this event. Cause: event queue is full or callback function "
            L"failed.\n");
    }
}

uint64_t IntegrationTimestamp()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

} // namespace orvane
