#include "tdt/detection.h"

#include "foundation/guard.h"
#include "foundation/log.h"
#include "schemas/integration_event_generated.h"
#include "tdt/detection_json.h"
#include "tdt/wrapper.h"
#include "transport/integration_report.h"

#include <orvane/event_config.h>

namespace orvane {
namespace {

bool _BuildTDTDetectionTable(uint32_t eventId, const Detection& detection, std::string_view text,
                             flatbuffers::FlatBufferBuilder& builder)
{
    std::string version;
    if (!GetTDTWrapper().GetVersion(TDTVersionKind::Pattern, version, {})) {
        return false;
    }

    const auto rawJson = builder.CreateString(text);
    const auto processPath = builder.CreateString(detection.processPath);
    const auto processName = builder.CreateString(detection.processName);
    const auto patternVersion = builder.CreateString(version);
    const auto profileName = builder.CreateString(detection.profileName);
    const auto table =
        Varo::CreateTDTDetection(builder, processPath, processName, detection.startTimestamp, detection.stopTimestamp,
                                 patternVersion, profileName, detection.severity, rawJson);

    Varo::IntegrationEventBuilder root(builder);
    root.add_event_id(eventId);
    root.add_tdt(table);
    root.add_timestamp(IntegrationTimestamp());
    builder.Finish(root.Finish());
    return true;
}

} // namespace

void WrapAndSendTDTEventReport(std::string_view text)
{
    constexpr auto kName = L"WrapAndSendTDTEventReport";

    const std::optional<Detection> detection = CatchAll(std::nullopt, [&] { return ParseDetection(text); });
    if (!detection) {
        Log(kLogError, kName, L"Detection cannot be read, drop it");
        return;
    }

    HeapPtr<EventReport> report =
        CommonWrapEventReport(EVENT_ID_TDT_REPORT, 0, TDT_FILTER_DETECTIONS, [&](uint32_t eventId, auto& builder) {
            return _BuildTDTDetectionTable(eventId, *detection, text, builder);
        });
    if (!report) {
        Log(kLogError, kName, L"CommonWrapEventReport fail\n");
        return;
    }
    report->SubjectProcessId = detection->processId;
    report->SubjectThreadId = detection->threadId;
    report->ulFlags &= ~(EVENT_FLAG_BLOCKABLE | EVENT_FLAG_SYNC);
    PushEventToPRAX(std::move(report));
}

} // namespace orvane
