#include "tdt/adapter.h"

#include "foundation/guard.h"
#include "foundation/load_order.h"
#include "foundation/log.h"
#include "foundation/os_version.h"
#include "foundation/state.h"
#include "schemas/tdt_config_generated.h"
#include "tdt/standby_thread.h"
#include "tdt/verified_root.h"
#include "tdt/wrapper.h"
#include "tdt/wrapper_user.h"

#include <orvane/event_config.h>

#include <winsvc.h>

namespace orvane {
namespace {

constexpr auto kConfigUpdate = L"TDTAdapter_ConfigUpdateFunction";
constexpr DWORD kUnloadTimeoutMs = 10'000;

// There while the TDT event is switched on, for a client that unloads the library without de-initialising it.
[[gnu::init_priority(load_order::kConnections)]] StandbyThread g_standby;

bool IsTdtServiceRunning()
{
    uint32_t state = 0;
    return CatchAll(false, [&] { return kProductCallbacks.pfnQueryServiceState(kTdtServiceName, state); }) &&
           state == SERVICE_RUNNING;
}

void StopAndDeinitModule()
{
    GetTDTWrapper().Stop();
    SetTDTStarted(0);
    GetTDTWrapper().Deinit();
}

bool SwitchOn()
{
    if (!GetTDTWrapper().LoadTDT()) {
        Log(kLogError, L"TDTAdapter_Setup", L"ReferenceTDT fail\n");
        Log(kLogError, kConfigUpdate, L"TDT_Setup fail");
        return false;
    }
    g_standby.Start();
    if (IsTDTStarted()) {
        return true;
    }

    Log(kLogDebug, kConfigUpdate, L"TDTAdapter_Start");
    if (!TDTAdapter_Start()) {
        Log(kLogError, kConfigUpdate, L"TDTAdapter_Start() fail");
        return false;
    }
    Log(kLogDebug, kConfigUpdate, L"TDTAdapter_Start() success");
    return true;
}

bool SwitchOff()
{
    TDTAdapter_Deinit();
    Log(kLogDebug, kConfigUpdate, L"TDTAdapter_Deinit() success");
    return true;
}

std::string_view TextOf(const flatbuffers::String* text)
{
    return text ? text->string_view() : std::string_view();
}

} // namespace

bool TDTAdapter_Init(bool requireServiceRunning)
{
    constexpr auto kName = L"TDTAdapter_Init";

    const WrapperUser user;
    if (!user) {
        return false;
    }
    user.KeepForGood();

    if (requireServiceRunning && !IsTdtServiceRunning()) {
        Log(kLogError, kName, L"%s is not running", kTdtServiceName);
        return false;
    }
    if (!GetTDTWrapper().CheckImage()) {
        Log(kLogError, kName, L"Check QnSysTDT.dll fail\n");
        return false;
    }
    return true;
}

bool TDTAdapter_Deinit()
{
    uint32_t state = TDT_STATE_NONE;
    GetTDTWrapper().GetState(state);
    if (IsSet(StateFlag::ProcessTerminating) && state >= TDT_STATE_LOADED) {
        // The module's threads are gone, perhaps with its locks held, and having been loaded later it has already been
        // detached. A command could only hang or crash.
        SetTDTStarted(0);
        return true;
    }

    if (!IsSet(StateFlag::InDetach)) {
        StopAndDeinitModule();
        g_standby.Dismiss();
    } else if (!g_standby.Run(StopAndDeinitModule, kUnloadTimeoutMs)) {
        // The command that never returned keeps its reference, so the module is not taken from under its threads.
        Log(kLogError, L"TDTAdapter_Deinit", L"TDT stays loaded: it does not stop while the library is being unloaded");
    }
    GetTDTWrapper().ReleaseTDT();
    return true;
}

bool TDTAdapter_ConfigUpdateFunction(uint32_t configId, bool isSet, uint64_t filterBit)
{
    Log(kLogDebug, kConfigUpdate, L">>> config ID: 0x%x, IsSet: %d, Filter: 0x%x", configId, isSet,
        static_cast<uint32_t>(filterBit));

    bool result = false;
    if (configId == EVENT_ID_TDT_REPORT && (filterBit & TDT_FILTER_DETECTIONS) != 0 && IsOrvaneInitialized()) {
        Log(kLogDebug, kConfigUpdate, L"TDT_UpdateFunction : %d", isSet);
        result = isSet ? SwitchOn() : SwitchOff();
    }
    Log(kLogDebug, kConfigUpdate, L"<<< ret = %d", result);
    return result;
}

bool TDTAdapter_Start()
{
    constexpr auto kName = L"TDTAdapter_Start";

    CTDTWrapper& wrapper = GetTDTWrapper();
    if (!wrapper.IsLoaded()) {
        Log(kLogDebug, kName, L"Not config");
        return false;
    }
    if (wrapper.IsState(TDT_STATE_RUNNING)) {
        Log(kLogDebug, kName, L"Already start");
        return true;
    }

    Log(kLogDebug, kName, L"TDT_Start");
    if (!wrapper.Start()) {
        return false;
    }
    SetTDTStarted(1);
    return true;
}

bool TDTAdapter_Stop()
{
    if (GetTDTWrapper().IsLoaded()) {
        GetTDTWrapper().Stop();
        SetTDTStarted(0);
    } else {
        Log(kLogDebug, L"TDTAdapter_Stop", L"Not config");
    }
    return true;
}

bool TDTAdapter_AddExceptionPID(uint32_t processId)
{
    return IsTDTStarted() && GetTDTWrapper().ExceptionByPID(TDTExceptionOperation::Add, processId);
}

bool TDTAdapter_RemoveExceptionPID(uint32_t processId)
{
    return IsTDTStarted() && GetTDTWrapper().ExceptionByPID(TDTExceptionOperation::Delete, processId);
}

bool TDTAdapter_ApplyConfigValue(std::span<const uint8_t> buffer)
{
    const auto* config = VerifiedRoot<Varo::TDTConfigValue>(buffer);
    if (!config) {
        return false;
    }
    const std::string_view name = TextOf(config->name());
    return !name.empty() && GetTDTWrapper().SetConfigValue(name, config->value(), 0);
}

bool TDTAdapter_ApplyConfigStrings(std::span<const uint8_t> buffer)
{
    const auto* config = VerifiedRoot<Varo::TDTConfigStrings>(buffer);
    if (!config) {
        return false;
    }
    const std::string_view first = TextOf(config->first());
    const std::string_view second = TextOf(config->second());
    return !first.empty() && !second.empty() && GetTDTWrapper().SetConfigStrings(first, second);
}

bool _IsWindows10OrGreater()
{
    enum class Answer {
        Unknown,
        No,
        Yes
    };
    static constinit std::atomic<Answer> answer = Answer::Unknown;

    if (answer == Answer::Unknown) {
        answer = IsWindowsVersionOrGreater(10, 0, 0) ? Answer::Yes : Answer::No;
    }
    return answer == Answer::Yes;
}

} // namespace orvane
