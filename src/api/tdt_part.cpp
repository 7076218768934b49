#include "api/tdt_part.h"

#include "foundation/export_frame.h"
#include "tdt/adapter.h"

#include <orvane/event_config.h>

namespace orvane {

bool _ORVANE_InitializeTDT()
{
    constexpr auto kName = L"ORVANE_InitializeEx";
    if (!TDTAdapter_Init(true)) {
        Log(kLogError, kName, L"TDT_Init() failed!");
        return false;
    }
    Log(kLogDebug, kName, L"TDTAdapter_Init success");
    return true;
}

void _ORVANE_DeInitializeTDT()
{
    constexpr auto kName = L"_ORVANE_DeInitializeTDT";
    LogEntry(kName);
    if (!TDTAdapter_Deinit()) {
        Log(kLogError, kName, L"deinit fail!");
    }
    Log(kLogDebug, kName, L"<<<");
}

Status _ORVANE_StartExecuteTDT()
{
    constexpr auto kName = L"_ORVANE_StartExecuteTDT";
    LogEntry(kName);
    if (GetStartExecuteTDT() != 0) {
        return LogExit(kName, QNCE_SUCCESS);
    }

    const bool started = TDTAdapter_Start();
    if (started) {
        Log(kLogDebug, kName, L"_ORVANE_StartExecuteTDT started");
    } else {
        Log(kLogError, kName, L"_ORVANE_StartExecuteTDT start fail");
    }
    ReportTDTStatus();
    return LogExit(kName, started ? QNCE_SUCCESS : QNCE_ERROR_FAILED);
}

void _ORVANE_StopExecuteTDT()
{
    constexpr auto kName = L"_ORVANE_StopExecuteTDT";
    LogEntry(kName);
    if (GetStartExecuteTDT() == 1) {
        const EventSetupConfig off = {.EventID = EVENT_ID_TDT_REPORT, .Version = EVENT_SETUP_CONFIG_VERSION};
        ORVANE_SetEventSendConfig2(&off, sizeof(off));
        if (!TDTAdapter_Stop()) {
            Log(kLogError, kName, L"TDT Stop Fail!");
        }
    }
    Log(kLogDebug, kName, L"<<<");
}

} // namespace orvane
