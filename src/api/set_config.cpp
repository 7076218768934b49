// The export for configuration records, and the table that hands it out by number.

#include "driveraccess/config_record.h"
#include "foundation/export_frame.h"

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

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_SetConfigToDevice(uint32_t configId, void* data)
{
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
