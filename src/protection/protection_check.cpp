// Hands an event report to the rule for its type.

#include "foundation/log.h"
#include "protection/foreign_memory.h"
#include "protection/rules.h"

#include <orvane/protection.h>

namespace orvane {
namespace {

bool ApplyRule(EventReport& report)
{
    switch (report.ulEventType) {
    case EVENT_TYPE_PROCESS:
        // Only the driver sees processes start and end. Any process can send a hook module's report.
        if ((report.ulFlags & EVENT_FLAG_FROM_UMH) == 0) {
            _TrackProtectedProcessFamily(report);
        }
        return ProtectionCheck_Process(report);
    case EVENT_TYPE_REGISTRY:
        return ProtectionCheck_Registry(report);
    case EVENT_TYPE_FILE:
        return ProtectionCheck_File(report);
    case EVENT_TYPE_API:
        return ProtectionCheck_API(report);
    case EVENT_TYPE_INTEGRATION:
        return ProtectionCheck_Integration(report);
    default:
        return false;
    }
}

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_ProtectionCheck(EventReport* report, uint32_t* matched)
{
    if (!report || !matched) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    bool refused = false;
    uint32_t result = 0;
    const Fault fault = CatchFaults([&] {
        refused = (report->ulFlags & EVENT_FLAG_BIT2) != 0;
        result = !refused && ApplyRule(*report);
    });
    if (fault) {
        Log(kLogError, L"ORVANE_ProtectionCheck( )", L"Exception occurs while checking event!! Exception code is 0x%x.",
            fault.code);
    }

    if (refused || GuardedCopy(matched, &result, sizeof(result))) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    return QNCE_SUCCESS;
}
