#include "driveraccess/control_device.h"
#include "foundation/log.h"
#include "foundation/state.h"
#include "foundation/status.h"

#include <orvane/commands.h>

#include <algorithm>

namespace orvane {
namespace {

bool IsValid(const ExtensionRecord& record)
{
    if (!record.Extension) {
        return false;
    }
    return record.CharCount <= ORVANE_MAX_EXTENSION_CHARS ||
           (record.CharCount == ORVANE_EXTENSION_COUNT_NONE && record.Extension[0] == L'\0');
}

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_ADCSetExtInclusion(const ExtensionRecord* record, BOOL set)
{
    if (IsDriverInitSkipped()) {
        return QNCE_ERROR_NOT_SUPPORTED;
    }
    if (!record || !IsValid(*record)) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    const DWORD code = set ? IOCTL_VARO_ADC_SET_EXT_INCLUSION : IOCTL_VARO_ADC_CLEAR_EXT_INCLUSION;
    if (!SendControlRequest(code, record, sizeof(*record))) {
        // The extension is counted, and need not end in a NUL.
        Log(kLogDebug, L"ORVANE_FileEntropyConfigExt()",
            L"<<< ext: %.*ws, numChar= %u, bSet= %u, Code= %u, Status= x%x",
            std::min(record->CharCount, ORVANE_MAX_EXTENSION_CHARS), record->Extension, record->CharCount, set,
            GetLastError(), QNCE_ERROR_FAILED);
        return QNCE_ERROR_FAILED;
    }
    return QNCE_SUCCESS;
}

ORVANE_STATUS ORVANE_FileCSISetPidInclusion(const uint32_t* processId, BOOL set)
{
    if (IsDriverInitSkipped()) {
        return QNCE_ERROR_NOT_SUPPORTED;
    }
    if (!processId || *processId == 0) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    const DWORD code = set ? IOCTL_VARO_FILECSI_SET_PID_INCLUSION : IOCTL_VARO_FILECSI_CLEAR_PID_INCLUSION;
    if (!SendControlRequest(code, processId, sizeof(*processId))) {
        Log(kLogDebug, L"ORVANE_FileEntropyConfigPid()", L"<<< Pid= x%08X, Set= %u, Code= x%x, Status= x%x", *processId,
            set, GetLastError(), QNCE_ERROR_FAILED);
        return QNCE_ERROR_FAILED;
    }
    return QNCE_SUCCESS;
}
