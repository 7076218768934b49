#include "api/kernel_mode.h"

#include "api/execution.h"
#include "driveraccess/context.h"
#include "driveraccess/control_device.h"
#include "driveraccess/device_io.h"
#include "driveraccess/watchdog.h"
#include "foundation/export_frame.h"
#include "foundation/guard.h"
#include "foundation/registry_key.h"
#include "transport/transport.h"

namespace orvane {
namespace {

constexpr uint32_t kOnAccessContextId = 0x1000000;

Status LogStepExit(const wchar_t* function, Status status)
{
    Log(kLogDebug, function, L"<<< status: 0x%x", status);
    return status;
}

bool _IsValidKMOperation()
{
    return IsModeSelected(Mode::Kernel);
}

// The two checks run before the registration, each on a handle of its own.
UniqueHandle OpenDeviceForCheck(const wchar_t* function)
{
    UniqueHandle device = OpenControlDevice();
    if (!device) {
        WriteOrvaneLogValue(L"%s: create qnactmon device failed! lasterror: 0x%x", function, GetLastError());
    }
    return device;
}

Status _VerifyDriverVersion()
{
    constexpr auto kName = L"_VerifyDriverVersion()";

    const UniqueHandle device = OpenDeviceForCheck(kName);
    if (!device) {
        return QNCE_ERROR_OPEN_DEVICE;
    }

    VersionRecord version;
    uint32_t accepted = 0;
    DWORD returned = 0;
    if (!ASYN_DeviceIoControl(device.Get(), IOCTL_VARO_VERIFY_VERSION, &version, sizeof(version), &accepted,
                              sizeof(accepted), &returned)) {
        Log(kLogDebug, kName, L"<<< lasterror: 0x%x", GetLastError());
        WriteOrvaneLogValue(L"_VerifyDriverVersion(): ASYN_DeviceIoControl() failed! lasterror: 0x%x", GetLastError());
        return QNCE_ERROR_DRIVER_VERSION;
    }
    return accepted != 0 ? QNCE_SUCCESS : QNCE_ERROR_DRIVER_VERSION;
}

Status _IsDisabledMiniFilterHooking(bool& disabled)
{
    constexpr auto kName = L"_IsDisabledMiniFilterHooking()";

    const UniqueHandle device = OpenDeviceForCheck(kName);
    if (!device) {
        return QNCE_ERROR_OPEN_DEVICE;
    }

    uint32_t answer = 0;
    DWORD returned = 0;
    if (!ASYN_DeviceIoControl(device.Get(), IOCTL_VARO_QUERY_MINIFILTER_HOOKING, &answer, sizeof(answer), &answer,
                              sizeof(answer), &returned)) {
        WriteOrvaneLogValue(L"_IsDisabledMiniFilterHooking(): ASYN_DeviceIoControl() failed! status: 0x%x",
                            QNCE_ERROR_DEVICE_IO);
        return LogStepExit(kName, QNCE_ERROR_DEVICE_IO);
    }
    disabled = answer != 0;
    return QNCE_SUCCESS;
}

bool IsSkipInitDriver()
{
    const DWORD dwSkipInitDriver = ReadProductSetting(L"SkipInitDriver").value_or(0);
    Log(kLogDebug, L"IsSkipInitDriver( )", L"IsSkipInitDriver: dwSkipInitDriver = 0x%x", dwSkipInitDriver);
    SetSkipInitDriver(dwSkipInitDriver);
    return dwSkipInitDriver != 0;
}

// Leaves nothing behind, except that the calling thread has been made a GUI thread before the driver meets it.
void InstallAndRemoveDebugHook()
{
    const HOOKPROC passOn = [](int code, WPARAM first, LPARAM second) {
        return CallNextHookEx(nullptr, code, first, second);
    };
    if (const HHOOK hook = SetWindowsHookExW(WH_DEBUG, passOn, nullptr, GetCurrentThreadId())) {
        UnhookWindowsHookEx(hook);
    }
}

Status RegisterWithDriver(const wchar_t* function)
{
    UniqueHandle device = OpenControlDevice();
    if (!device) {
        WriteOrvaneLogValue(L"InitializeDrivers(): create qnactmon device failed!");
        return QNCE_ERROR_OPEN_DEVICE;
    }

    InstallAndRemoveDebugHook();
    if (!StartWatchdogTick(device.Get())) {
        Log(kLogDebug, function, L"Create TT fail!");
    }

    // Kept already now, as the driver may make its control request before it completes this one.
    KeepControlDevice(std::move(device));

    DriverInitBlock block = {.transportMode = static_cast<uint32_t>(GetKmTransportMode()),
                             .watchdogConfig = GetWatchdogConfig(),
                             .watchdogTickEvent = GetWatchdogTickEvent()};
    DriverInitRecord record = {.block = &block};
    if (!ExchangeControlRecord(IOCTL_VARO_INITIALIZE_DRIVERS, record)) {
        return QNCE_ERROR_DEVICE_IO;
    }
    if (IsNegative(record.status)) {
        WriteOrvaneLogValue(L"InitializeDrivers(): ASYN_DeviceIoControl() fail! status: 0x%x", record.status);
        return record.status;
    }
    return QNCE_SUCCESS;
}

Status InitializeDrivers()
{
    constexpr auto kName = L"InitializeDrivers()";
    if (IsControlDeviceOpen()) {
        Log(kLogDebug, kName, L"QNCE_INFO_ALREADY_INITIALIZED");
        WriteOrvaneLogValue(L"InitializeDrivers(): QNCE_INFO_ALREADY_INITIALIZED");
        return QNCE_INFO_ALREADY_INITIALIZED;
    }

    const Status status = CatchAsStatus([] { return RegisterWithDriver(kName); });
    if (status != QNCE_SUCCESS) {
        StopWatchdogTick();
        CloseControlDevice();
    }
    return LogStepExit(kName, status);
}

Status DeInitializeDrivers()
{
    if (!_IsValidKMOperation()) {
        return QNCE_SUCCESS;
    }
    if (!IsControlDeviceOpen()) {
        return QNCE_ERROR_NOT_INITIALIZED;
    }

    ExpectCommPortDisconnect();
    DriverInitRecord answer = {};
    Status status = QNCE_ERROR_DEVICE_IO;
    if (SendControlRequest(IOCTL_VARO_DEINITIALIZE_DRIVERS, nullptr, 0, &answer, sizeof(answer))) {
        status = IsNegative(answer.status) ? answer.status : QNCE_SUCCESS;
    }
    StopWatchdogTick();
    LogStepExit(L"DeInitializeDrivers( )", status);
    CloseControlDevice();
    return status;
}

// The record is left as the driver answered it, for InitializeLPCOffset.
Status InitializeContext(ContextRecord& record)
{
    constexpr auto kName = L"InitializeContext()";

    const auto context = CatchAll(
        nullptr, [] { return std::make_shared<COnAccessMgrContext>(kOnAccessContextId, CContext::Parameters{}); });
    if (!context) {
        return LogStepExit(kName, QNCE_ERROR_NO_MEMORY);
    }

    *record.block = {.contextId = context->GetContextId(),
                     .firstParameter = context->GetParameters()[0],
                     .thirdParameter = context->GetParameters()[2]};
    if (!ExchangeControlRecord(IOCTL_VARO_INITIALIZE_CONTEXT, record)) {
        Log(kLogError, kName, L"Device IO control failed!  <<< status: 0x%x", GetLastError());
        WriteOrvaneLogValue(L"InitializeContext(): Device IO control failed!  <<< status: 0x%x", GetLastError());
        return LogStepExit(kName, QNCE_ERROR_DEVICE_IO);
    }
    if (IsNegative(record.status)) {
        Log(kLogError, kName, L"Device IO control success but operation failed!  <<< status: 0x%x", record.status);
        WriteOrvaneLogValue(L"InitializeContext(): Device IO control success but operation failed!  <<< status: 0x%x",
                            record.status);
        return LogStepExit(kName, QNCE_ERROR_FAILED);
    }

    context->SetDriverContext(record.block->driverContext);
    SetOnAccessContext(context);
    return LogStepExit(kName, QNCE_SUCCESS);
}

Status DeInitializeContext()
{
    const std::shared_ptr<CContext> context = GetOnAccessContext();
    if (!context || !IsControlDeviceOpen()) {
        SetOnAccessContext(nullptr);
        return QNCE_SUCCESS;
    }

    ContextReleaseRecord record = {.driverContext = context->GetDriverContext()};
    const bool accepted = ExchangeControlRecord(IOCTL_VARO_DEINITIALIZE_CONTEXT, record);
    return LogStepExit(L"DeInitializeContext()", accepted ? QNCE_SUCCESS : QNCE_ERROR_DEVICE_IO);
}

// Whatever the driver answers, the start goes on.
void InitializeLPCOffset(ContextRecord& record)
{
    ExchangeControlRecord(IOCTL_VARO_KM_INIT_2, record);
}

void InitializeSSDTProtection()
{
    constexpr auto kName = L"InitializeSSDTProtection()";
    Log(kLogError, kName, L"Start initialize SSDT protection ...");
    if (!SendControlRequest(IOCTL_VARO_KM_INIT_3)) {
        Log(kLogError, kName, L"Initialize SSDT protection fail.");
    }
}

void DeInitizlizeSSDTProtection()
{
    constexpr auto kName = L"DeInitizlizeSSDTProtection()";
    Log(kLogError, kName, L"Start deinitialize SSDT protection ...");
    if (!SendControlRequest(IOCTL_VARO_KM_STOP)) {
        Log(kLogError, kName, L"Deinitialize SSDT protection fail.");
    }
}

// A failure stops the transports again.
Status StartDriver()
{
    Status status = InitializeDrivers();
    if (IsNegative(status)) {
        UmDeInitKm2UmCommunication();
        return status;
    }

    ContextBlock block = {};
    ContextRecord record = {.block = &block};
    status = InitializeContext(record);
    if (Failed(status)) {
        DeInitializeDrivers();
        UmDeInitKm2UmCommunication();
        return status;
    }

    InitializeLPCOffset(record);
    InitializeSSDTProtection();
    return QNCE_SUCCESS;
}

} // namespace

Status _ORVANE_InitializeKM()
{
    constexpr auto kName = L"_ORVANE_InitializeKM()";
    LogEntry(kName);

    if (!_IsValidKMOperation()) {
        Log(kLogDebug, kName, L"<<<< _IsValidKMOperation status = 0x%x", QNCE_SUCCESS);
        return QNCE_SUCCESS;
    }
    if (const Status status = _VerifyDriverVersion(); Failed(status)) {
        Log(kLogDebug, kName, L"<<< _VerifyDriverVersion status = 0x%x", status);
        return status;
    }
    bool hookingDisabled = false;
    if (const Status status = _IsDisabledMiniFilterHooking(hookingDisabled); Failed(status)) {
        Log(kLogDebug, kName, L"<<<< _IsDisabledMiniFilterHooking status = 0x%x", status);
        return status;
    }
    if (!UmInitKm2UmCommunication(hookingDisabled, [] { _ORVANE_StopExecuteKM(); })) {
        Log(kLogDebug, kName, L"<<<< UmInitKm2UmCommunication status = 0x%x", QNCE_ERROR_KM2UM_COMMUNICATION);
        return QNCE_ERROR_KM2UM_COMMUNICATION;
    }

    const Status status = IsSkipInitDriver() ? QNCE_SUCCESS : StartDriver();
    SetState(StateFlag::KmInitialized, status == QNCE_SUCCESS);
    return LogExit(kName, status);
}

Status _ORVANE_DeInitializeKM()
{
    constexpr auto kName = L"_ORVANE_DeInitializeKM()";
    if (!_IsValidKMOperation()) {
        return QNCE_SUCCESS;
    }
    LogEntry(kName);

    if (IsSet(StateFlag::KmStarted) && Failed(_ORVANE_StopExecuteKM())) {
        Log(kLogError, kName, L"_ORVANE_StopExecuteKM() is not successful!");
    }
    if (IsSet(StateFlag::Buffering) && Failed(ORVANE_StopEventBuffering())) {
        Log(kLogError, kName, L"ORVANE_StopEventBuffering() is not successful!");
    }
    DeInitizlizeSSDTProtection();

    Status status = QNCE_SUCCESS;
    if (!IsDriverInitSkipped()) {
        if (Failed(DeInitializeContext())) {
            Log(kLogError, L"DeInitializeContext()", L"DeInitializeContext() is not successful!");
        }
        status = DeInitializeDrivers();
        if (Failed(status)) {
            Log(kLogError, kName, L"DeInitializeDrivers() is not successful!");
        }
    }

    UmDeInitKm2UmCommunication();
    SetState(StateFlag::KmInitialized, false);
    SetOnAccessContext(nullptr);
    return LogExit(kName, status);
}

} // namespace orvane
