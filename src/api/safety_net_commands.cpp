#include "api/safety_net_commands.h"

#include "foundation/log.h"
#include "health/safety_net.h"
#include "tdt/adapter.h"

#include <orvane/commands.h>
#include <orvane/tdt.h>

namespace orvane {
namespace {

constexpr auto kName = L"ORVANE_ExecuteCommand";

// The TDT side runs also when the other has failed, and its own failure wins.
template <typename VaroSide, typename TdtSide>
Status RunOnDrivers(uint32_t drivers, VaroSide varoSide, TdtSide tdtSide)
{
    const bool varo = drivers & ORVANE_DRIVER_VARO;
    const bool tdt = (drivers & ORVANE_DRIVER_TDT) && _IsWindows10OrGreater();
    if (!varo && !tdt) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    const Status status = varo ? varoSide() : QNCE_SUCCESS;
    return tdt && !tdtSide() ? QNCE_ERROR_FAILED : status;
}

Status ApplySetting(const CommandCall& call, Status (*setVaro)(uint32_t), BOOLEAN (*setTdt)(uint32_t))
{
    const auto setting = ExactInput<SafetyNetSetting>(call);
    if (!setting) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    return RunOnDrivers(
        setting->Drivers, [&] { return setVaro(setting->Value); }, [&] { return setTdt(setting->Value); });
}

Status ResetVaro()
{
    const Status status = CatchAsStatus(CUmSafetyNet::LeaveSafetyNet);
    if (Failed(status)) {
        Log(kLogError, kName, L"Varo reset BSoD Loop fail: 0x%08x", status);
    }
    return status;
}

bool ResetTdt()
{
    const bool done = TDTAdapter_ResetDriverStatus();
    if (!done) {
        Log(kLogError, kName, L"TDT reset BSoD Loop fail");
    }
    return done;
}

} // namespace

Status OnResetBsodLoop(const CommandCall& call)
{
    const auto drivers = ExactInput<uint32_t>(call);
    return drivers ? RunOnDrivers(*drivers, ResetVaro, ResetTdt) : QNCE_ERROR_INVALID_PARAMETER;
}

Status OnSetFailureCountThreshold(const CommandCall& call)
{
    return ApplySetting(call, CUmSafetyNet::SetBFCT, TDTAdapter_SetFailureCountThreshold);
}

Status OnSetBsodLoopPrevention(const CommandCall& call)
{
    return ApplySetting(call, CUmSafetyNet::SetSafetyNetBoolRegValueDWORD,
                        [](uint32_t value) { return TDTAdapter_SetBsodLoopPreventionSwitch(value != 0); });
}

Status OnSetAutoReset(const CommandCall& call)
{
    return ApplySetting(call, CUmSafetyNet::SetBPSD, TDTAdapter_SetAutoReset);
}

} // namespace orvane
