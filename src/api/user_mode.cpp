#include "api/user_mode.h"

#include "api/dynamic_config.h"
#include "api/hook_add_ons.h"
#include "api/hook_config.h"
#include "foundation/export_frame.h"
#include "transport/transport.h"

namespace orvane {

Status _ORVANE_InitializeUM()
{
    constexpr auto kName = L"_ORVANE_InitializeUM()";

    LogEntry(kName);
    // Hook modules must not go on reporting to a server that has ended.
    if (!_InitUmSharedMemTransport([] { StopUMHConfig(); })) {
        return LogExit(kName, QNCE_ERROR_UM_INIT);
    }
    if (const Status status = UMH_EvtCfgMonInit(); status != QNCE_SUCCESS) {
        _DeInitUmSharedMemTransport();
        return LogExit(kName, status);
    }

    if (IsSet(StateFlag::KmInitialized)) {
        _ReadUmhAddOnConfig();
    }
    SetState(StateFlag::UmInitialized, true);
    return LogExit(kName, QNCE_SUCCESS);
}

Status _ORVANE_DeInitializeUM()
{
    constexpr auto kName = L"_ORVANE_DeInitializeUM()";

    LogEntry(kName);
    const Status status = IsSet(StateFlag::UmStarted) ? _ORVANE_StopExecuteUM() : QNCE_SUCCESS;
    if (Failed(status)) {
        Log(kLogError, kName, L"_ORVANE_StopExecuteUM() is not successful!");
    }

    DoConfigDeinit();
    UMH_EvtCfgMonDeInit();
    _DeInitUmSharedMemTransport();
    SetState(StateFlag::UmInitialized, false);
    return LogExit(kName, status);
}

Status ORVANE_UmStartExecute()
{
    constexpr auto kName = L"ORVANE_UmStartExecute( )";

    LogEntry(kName);
    SetState(StateFlag::UmStarted, true);
    return LogExit(kName, StartUMHConfig() ? QNCE_SUCCESS : QNCE_ERROR_FAILED);
}

Status _ORVANE_StopExecuteUM()
{
    constexpr auto kName = L"_ORVANE_StopExecuteUM()";

    LogEntry(kName);
    if (!IsSet(StateFlag::UmStarted)) {
        Log(kLogDebug, kName, L"UM is not StartExecuted!");
        return LogExit(kName, QNCE_SUCCESS);
    }
    SetState(StateFlag::UmStarted, false);
    return LogExit(kName, StopUMHConfig() ? QNCE_SUCCESS : QNCE_ERROR_FAILED);
}

} // namespace orvane
