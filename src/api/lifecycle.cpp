// The exports that bring the library's parts up and take them down.

#include "api/kernel_mode.h"
#include "api/tdt_part.h"
#include "api/user_mode.h"
#include "foundation/driver_registry.h"
#include "foundation/export_frame.h"
#include "foundation/guard.h"
#include "foundation/process.h"
#include "protection/service_host.h"
#include "transport/client_callbacks.h"

#include <orvane/orvane.h>

namespace orvane {
namespace {

constexpr auto kInitName = L"ORVANE_InitializeEx()";

// Nothing for flags of no known form.
std::optional<int> InstanceIndexOf(uint32_t flags)
{
    const uint32_t parts = LOWORD(flags);
    switch (flags - parts) {
    case ORVANE_INIT_INSTANCE_0:
        return parts & (ORVANE_INIT_KERNEL_MODE | ORVANE_INIT_USER_MODE | ORVANE_INIT_TDT) ? std::optional(0)
                                                                                           : std::nullopt;
    case ORVANE_INIT_INSTANCE_1:
        return parts & (ORVANE_INIT_USER_MODE | ORVANE_INIT_TDT) ? std::optional(1) : std::nullopt;
    case ORVANE_INIT_INSTANCE_2:
        return parts == ORVANE_INIT_USER_MODE ? std::optional(2) : std::nullopt;
    default:
        return std::nullopt;
    }
}

Status InitializeParts()
{
    Status status = QNCE_SUCCESS;
    if (IsModeSelected(Mode::Kernel)) {
        status = _ORVANE_InitializeKM();
    }
    if (status == QNCE_SUCCESS && IsModeSelected(Mode::User)) {
        status = _ORVANE_InitializeUM();
    }
    if (status == QNCE_SUCCESS && IsModeSelected(Mode::Tdt) && !_ORVANE_InitializeTDT()) {
        status = QNCE_ERROR_TDT_INIT;
    }
    return status;
}

// When the driver has recorded a failure of its own, that explains ours better than the step that ran into it.
Status ExplainFailure(Status status)
{
    DWORD driverStatus = 0;
    if (QueryRuduraDriverStatus(driverStatus) != QNCE_SUCCESS) {
        return status;
    }
    Log(kLogDebug, kInitName, L"QueryRuduraDriverStatus success %d", driverStatus);
    if (driverStatus != kDriverStatusFailed) {
        return status;
    }

    const Status integrity = ORVANE_IntegrityCheck(1);
    if (integrity == QNCE_ERROR_INVALID_DRIVER_SERVICE_REGISTRY) {
        Log(kLogDebug, kInitName, L"ORVANE_IntegrityCheck return QNCE_ERROR_INVALID_DRIVER_SERVICE_REGISTRY 0x%x",
            integrity);
        return integrity;
    }
    Log(kLogDebug, kInitName, L"ORVANE_IntegrityCheck return 0x%x", integrity);
    return QNCE_ERROR_INTEGRITY_CHECK;
}

// Each step is harmless for a part that was not selected or not reached.
void UndoParts()
{
    _ORVANE_DeInitializeKM();
    _ORVANE_DeInitializeUM();
    _ORVANE_DeInitializeTDT();
}

void RecordLsaProcessId()
{
    uint32_t processId = GetLsaProcessId();
    GetLsassProcessId(processId);
    SetLsaProcessId(processId);
}

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_Initialize()
{
    constexpr auto kName = L"ORVANE_Initialize()";
    LogEntry(kName);
    return LogExit(kName,
                   ORVANE_InitializeEx(ORVANE_INIT_INSTANCE_0 | ORVANE_INIT_KERNEL_MODE | ORVANE_INIT_USER_MODE));
}

ORVANE_STATUS ORVANE_InitializeEx(uint32_t dwInitFlags)
{
    LogEntry(kInitName);
    if (IsOrvaneInitialized()) {
        Log(kLogError, kInitName, L"Orvane is already initialized!");
        WriteOrvaneLogValue(L"ORVANE_InitializeEx(): <<< status = 0x%x", QNCE_INFO_ALREADY_INITIALIZED);
        return LogExit(kInitName, QNCE_INFO_ALREADY_INITIALIZED);
    }

    const std::optional<int> instanceIndex = InstanceIndexOf(dwInitFlags);
    if (!instanceIndex) {
        Log(kLogError, kInitName, L"dwInitFlags 0x%x is invalid! ", dwInitFlags);
        WriteOrvaneLogValue(L"ORVANE_InitializeEx(): dwInitFlags 0x%x is invalid!", dwInitFlags);
        return LogExit(kInitName, QNCE_ERROR_INVALID_PARAMETER);
    }
    SetInstanceIndex(*instanceIndex);
    SetInitFlag(LOWORD(dwInitFlags));

    Status status = CatchAsStatus(InitializeParts);
    if (IsNegative(status)) {
        status = ExplainFailure(status);
        UndoParts();
        return LogExit(kInitName, status);
    }

    SetState(StateFlag::Initialized, true);
    InitSvcHostPath();
    RecordLsaProcessId();
    return LogExit(kInitName, status);
}

ORVANE_STATUS ORVANE_PostInitialize()
{
    return QNCE_SUCCESS;
}

ORVANE_STATUS ORVANE_PreDeInitialize()
{
    return QNCE_SUCCESS;
}

ORVANE_STATUS ORVANE_DeInitialize()
{
    constexpr auto kName = L"ORVANE_DeInitialize()";
    LogEntry(kName);
    if (!IsOrvaneInitialized()) {
        return RefuseNotInitialized(kName);
    }

    if (IsModeSelected(Mode::Kernel)) {
        _ORVANE_DeInitializeKM();
    }
    if (IsModeSelected(Mode::User)) {
        _ORVANE_DeInitializeUM();
    }
    _ORVANE_DeInitializeTDT();

    SetState(StateFlag::Initialized, false);
    SetInitFlag(0);
    ClearEventCallback();
    ORVANE_RemoveProtectedItemsByType(PROTECTED_TYPE_ALL);
    return LogExit(kName, QNCE_SUCCESS);
}
