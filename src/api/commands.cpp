#include "api/command_call.h"
#include "api/driver_config_file.h"
#include "api/dynamic_config.h"
#include "api/hook_config.h"
#include "api/safety_net_commands.h"
#include "driveraccess/control_device.h"
#include "foundation/export_frame.h"
#include "health/amsi_trace.h"
#include "health/driver_status.h"
#include "health/driver_status_report.h"
#include "health/process_dump.h"
#include "tdt/adapter.h"

#include <orvane/commands.h>

#include <algorithm>

namespace orvane {
namespace {

Status RefuseCommandNotInitialized()
{
    constexpr auto kName = L"ORVANE_ExecuteCommand( )";
    Log(kLogError, kName, L"Orvane is not initialized!");
    return LogExitWithMode(kName, QNCE_ERROR_NOT_INITIALIZED);
}

Status ExecuteKernelCommand(const void* input, void* output, uint64_t* outputSize)
{
    if (!IsControlDeviceOpen()) {
        return QNCE_ERROR_FAILED;
    }
    if (!input || !output || !outputSize) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    KernelCommandRequest request = {
        .command = CopyRecord<KernelCommand>(input), .output = output, .outputSize = outputSize};
    if (!ExchangeControlRecord(IOCTL_VARO_EXECUTE, request)) {
        return QNCE_ERROR_DEVICE_IO;
    }
    return IsNegative(request.status) ? request.status : QNCE_SUCCESS;
}

Status OnKernelCommand(const CommandCall& call)
{
    if (!IsOrvaneInitialized() || !IsModeSelected(Mode::Kernel)) {
        return RefuseCommandNotInitialized();
    }
    return ExecuteKernelCommand(call.input, call.output, call.outputSize);
}

Status OnWriteProcessDump(const CommandCall& call)
{
    if (!call.input || call.inputSize < sizeof(ProcessDumpRequest)) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    const auto request = CopyRecord<ProcessDumpRequest>(call.input);
    return WriteProcessDump(static_cast<uint32_t>(request.ProcessId), request.Folder);
}

Status OnQueryDriverConfigVersion(const CommandCall& call)
{
    return QueryDriverConfigVersion(call.input, call.inputSize, call.output, call.outputSize);
}

Status OnSetDriverConfig(const CommandCall& call)
{
    return SetFileContentToRuduraConfig(call.input, call.inputSize);
}

// The value stands in the place of the input's address.
Status OnSetInstanceConfigValue(const CommandCall& call)
{
    return SetInstanceConfigValue(PtrToUlong(call.input)) ? QNCE_SUCCESS : QNCE_ERROR_FAILED;
}

Status OnToggleAmsiTrace(const CommandCall& call)
{
    const int instanceIndex = GetInstanceIndex();
    if (!IsOrvaneInitialized() || instanceIndex >= kAmsiTraceSessionCount) {
        return RefuseCommandNotInitialized();
    }
    return TogglePRAXTrace(static_cast<const AMSITraceConfig*>(call.input), instanceIndex);
}

Status OnQueryDriverStatus(const CommandCall& call)
{
    const auto drivers = ExactInput<uint32_t>(call);
    if (!drivers || !call.outputSize) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    const auto bufferSize = static_cast<uint32_t>(std::min<uint64_t>(*call.outputSize, UINT32_MAX));
    return CGenerateDriverStatus::JsonString(*drivers, call.output, bufferSize, *call.outputSize);
}

Status OnDriverStatusReport(const CommandCall& call)
{
    if (!call.outputSize) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    return DriverStatusReport::Instance().Build(static_cast<wchar_t*>(call.output), *call.outputSize);
}

template <bool (*Apply)(std::span<const uint8_t>)>
Status OnTdtConfig(const CommandCall& call)
{
    return RunOnGuardedCopy(call.input, call.inputSize, [](std::span<const uint8_t> input) {
        return Apply(input) ? QNCE_SUCCESS : QNCE_ERROR_FAILED;
    });
}

struct Command {
    uint32_t number;
    Status (*handler)(const CommandCall& call); // may throw
};

constexpr Command kCommands[] = {
    {CMD_KERNEL_COMMAND, OnKernelCommand},
    {CMD_WRITE_PROCESS_DUMP, OnWriteProcessDump},
    {CMD_QUERY_DRIVER_CONFIG_VERSION, OnQueryDriverConfigVersion},
    {CMD_SET_DRIVER_CONFIG, OnSetDriverConfig},
    {CMD_SET_INSTANCE_CONFIG_VALUE, OnSetInstanceConfigValue},
    {CMD_TOGGLE_AMSI_TRACE, OnToggleAmsiTrace},
    {CMD_SETUP_DYNAMIC_CONFIG, [](const CommandCall& call) { return SetupDynamicConfig(call.input, call.inputSize); }},
    {CMD_COMPLETE_DYNAMIC_CONFIG, [](const CommandCall& call) { return CompleteDynamicConfig(call.input); }},
    {CMD_RESET_BSOD_LOOP, OnResetBsodLoop},
    {CMD_SET_FAILURE_COUNT_THRESHOLD, OnSetFailureCountThreshold},
    {CMD_SET_BSOD_LOOP_PREVENTION, OnSetBsodLoopPrevention},
    {CMD_SET_AUTO_RESET, OnSetAutoReset},
    {CMD_QUERY_DRIVER_STATUS, OnQueryDriverStatus},
    {CMD_DRIVER_STATUS_REPORT, OnDriverStatusReport},
    {CMD_TDT_CONFIG_VALUE, OnTdtConfig<TDTAdapter_ApplyConfigValue>},
    {CMD_TDT_CONFIG_STRINGS, OnTdtConfig<TDTAdapter_ApplyConfigStrings>},
};

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_ExecuteCommand(uint32_t command, void* input, uint64_t inputSize, void* output,
                                    uint64_t* outputSize)
{
    const Command* found = std::ranges::find(kCommands, command, &Command::number);
    if (found == std::end(kCommands)) {
        return QNCE_SUCCESS;
    }
    return CatchAsStatus([&] { return found->handler({input, inputSize, output, outputSize}); });
}
