// The telemetry document that says how the start of the TDT module went.

#include "foundation/guard.h"
#include "foundation/json_owner.h"
#include "tdt/adapter.h"
#include "tdt/wrapper.h"
#include "transport/client_callbacks.h"

namespace orvane {
namespace {

std::string StatusText(uint32_t state)
{
    switch (state) {
    case TDT_STATE_RUNNING:
        return "Running";
    case TDT_STATE_PMU_IN_USE:
        return "Stop - PMU In Use";
    default:
        return "Stop - With error code " + std::to_string(state);
    }
}

void SendStatus(CTDTWrapper& wrapper)
{
    uint32_t state = TDT_STATE_NONE;
    wrapper.GetState(state);

    JsonOwner document;
    nlohmann::json& status = (*document)["TDTStatus"] = nlohmann::json::object();
    status["Enable"] = true;
    status["Status"] = StatusText(state);
    std::string version;
    if (wrapper.GetVersion(TDTVersionKind::Tdt, version, {})) {
        status["Engine"] = version;
    }
    if (wrapper.GetVersion(TDTVersionKind::Pattern, version, {})) {
        status["Pattern"] = version;
    }
    SendTelemetry("OrvaneTelemetry", L"OrvaneTelemetry", *document);
}

} // namespace

void ReportTDTStatus()
{
    if (HasClientTelemetryFunction()) {
        CatchAll([] { SendStatus(GetTDTWrapper()); });
    }
}

} // namespace orvane
