// The export for configuration records, and the table that hands it out by number.

#include "driveraccess/config_record.h"
#include "foundation/export_frame.h"
#include "foundation/guard.h"
#include "tdt/adapter.h"

#include <orvane/events.h>

#include <iterator>

namespace orvane {
namespace {

const FuncInterface FuncInterfaceTable[] = {
    {ORVANE_FUNC_REFERENCE_EVENT_REPORT, reinterpret_cast<ORVANE_FUNCTION>(ORVANE_ReferenceEventReport)},
    {ORVANE_FUNC_RELEASE_EVENT_REPORT, reinterpret_cast<ORVANE_FUNCTION>(ORVANE_ReleaseEventReport)},
    {ORVANE_FUNC_SET_CONFIG_TO_DEVICE, reinterpret_cast<ORVANE_FUNCTION>(ORVANE_SetConfigToDevice)},
    {ORVANE_FUNC_END, nullptr},
};

Status SetTdtException(uint32_t configId, const void* data)
{
    constexpr auto kName = L"ORVANE_SetConfigToDevice";
    LogConfigRecordEntry(configId);

    const bool add = configId == CFG_TDT_EXCEPTION_PID_ADD;
    const auto apply = add ? TDTAdapter_AddExceptionPID : TDTAdapter_RemoveExceptionPID;
    uint32_t processId = 0;
    if (GuardedCopy(&processId, data, sizeof(processId)) || !apply(processId)) {
        Log(kLogError, kName, add ? L"Set TDT exception PID fail(%d)" : L"Remove TDT exception PID fail(%d)",
            processId);
        return LogExit(kName, QNCE_ERROR_INVALID_PARAMETER);
    }
    return LogExit(kName, QNCE_SUCCESS);
}

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_SetConfigToDevice(uint32_t configId, void* data)
{
    if (configId == CFG_TDT_EXCEPTION_PID_ADD || configId == CFG_TDT_EXCEPTION_PID_REMOVE) {
        return SetTdtException(configId, data);
    }
    return SendConfigRecord(configId, data);
}

ORVANE_STATUS ORVANE_QueryFuncInterface(const FuncInterface** table, uint32_t* count)
{
    if (!table || !count) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    *table = FuncInterfaceTable;
    *count = std::size(FuncInterfaceTable) - 1;
    Log(kLogDebug, L"ORVANE_QueryFuncInterface( )", L"Number of functions is 0n%d!", *count);
    return QNCE_SUCCESS;
}
