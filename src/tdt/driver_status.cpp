// The exports for the TDT driver's status and safety settings.

#include "foundation/guard.h"
#include "foundation/log.h"
#include "tdt/wrapper.h"
#include "tdt/wrapper_user.h"

#include <span>

namespace orvane {
namespace {

template <typename Operation>
bool WithWrapper(Operation operation)
{
    const WrapperUser user;
    return user && CatchAll(false, [&] { return operation(GetTDTWrapper()); });
}

// The field is zeroed, and the text shorter than it.
void SetText(std::span<char> field, std::string_view text)
{
    text.copy(field.data(), field.size() - 1);
}

void AddDriverVersion(CTDTWrapper& wrapper, TDTDriverStatus& status)
{
    std::string version;
    if (!wrapper.GetVersion(TDTVersionKind::DriverImage, version, {})) {
        return;
    }
    if (version.size() >= sizeof(status.QnTDTAgentVersion)) {
        Log(kLogError, L"TDTAdapter_QueryDriverStatus", L"QnTDTAgentVersion too long for buffer");
        version = "Error!!";
    }
    SetText(status.QnTDTAgentVersion, version);
}

void AddInformation(CTDTWrapper& wrapper, TDTDriverStatus& status)
{
    TDTInformation information;
    if (!wrapper.GetTDTInformation(information)) {
        return;
    }
    status.FailCount = information.FailCount;
    status.FailCountThreshold = information.FailCountThreshold;
    status.ServiceState = information.ServiceState;
    status.StopCode = information.StopCode;
    status.BsodLoopPreventionSwitch = information.BsodLoopPreventionSwitch;
    status.AutoResetSeconds = information.AutoResetSeconds;
    status.WrapperState = information.WrapperState;
    status.StatusFlags = (information.StoppedByThreshold ? TDT_STATUS_STOPPED_BY_THRESHOLD : 0) |
                         (information.QueryFlags & kTdtReferenceFailed ? TDT_STATUS_MODULE_UNAVAILABLE : 0) |
                         (information.QueryFlags & kTdtStatusCommandFailed ? TDT_STATUS_QUERY_FAILED : 0) |
                         (information.ModuleFlag ? TDT_STATUS_MODULE_FLAG : 0);
    if (information.StoppedByThreshold) {
        SetText(status.ReasonText, "STATUS_STOPPED_BY_THRESHOLD");
    }
}

} // namespace
} // namespace orvane

using namespace orvane;

BOOLEAN TDTAdapter_QueryDriverStatus(TDTDriverStatus* status)
{
    if (!status) {
        return FALSE;
    }
    TDTDriverStatus record = {.DriverName = "qntdt"};
    const bool filled = WithWrapper([&](CTDTWrapper& wrapper) {
        AddDriverVersion(wrapper, record);
        AddInformation(wrapper, record);
        return true;
    });
    return !GuardedCopy(status, &record, sizeof(record)) && filled;
}

BOOLEAN TDTAdapter_ResetDriverStatus()
{
    return WithWrapper([](CTDTWrapper& wrapper) { return wrapper.ResetDriverStatus(); });
}

BOOLEAN TDTAdapter_SetAutoReset(uint32_t seconds)
{
    return WithWrapper([=](CTDTWrapper& wrapper) { return wrapper.SetAutoReset(seconds); });
}

BOOLEAN TDTAdapter_SetBsodLoopPreventionSwitch(BOOLEAN on)
{
    return WithWrapper([=](CTDTWrapper& wrapper) { return wrapper.SetBsodLoopPreventionSwitch(on != FALSE); });
}

BOOLEAN TDTAdapter_SetFailureCountThreshold(uint32_t threshold)
{
    return WithWrapper([=](CTDTWrapper& wrapper) { return wrapper.SetFailureCountThreshold(threshold); });
}
