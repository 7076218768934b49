#include "transport/fixup.h"

namespace orvane {

Status FixupEventRecord(EventReport* report)
{
    return report && report->ulEventType == EVENT_TYPE_INTEGRATION ? QNCE_SUCCESS : QNCE_ERROR_INVALID_PARAMETER;
}

} // namespace orvane
