#include "driveraccess/config_record.h"

#include "driveraccess/context.h"
#include "driveraccess/control_device.h"
#include "foundation/export_frame.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr auto kName = L"ORVANE_SetConfigToDevice( )";

constexpr uint32_t kIdsWithoutData[] = {
    0x12230002, 0x12240002, 0x12240004, 0x12250002, 0x1226000A, CFG_PROTECTED_FILE_CLEAR, 0x1222000A,
};

Status SendToDriver(uint32_t configId, const void* data)
{
    if (IsDriverInitSkipped() || !IsControlDeviceOpen()) {
        return QNCE_SUCCESS;
    }

    // The answer to the driver's control request can come before the context.
    const std::shared_ptr<CContext> context = GetOnAccessContext();
    ConfigRecord record = {
        .configId = configId, .driverContext = context ? context->GetDriverContext() : 0, .data = data};
    if (!ExchangeControlRecord(IOCTL_VARO_SET_CONFIG, record)) {
        return QNCE_ERROR_DEVICE_IO;
    }
    return IsNegative(record.status) || configId == CFG_WOKB_PROCESS_LIST ? record.status : QNCE_SUCCESS;
}

} // namespace

void LogConfigRecordEntry(uint32_t configId)
{
    Log(kLogDebug, L"ORVANE_SetConfigToDevice", L">>> ConfigID: 0x%x", configId);
}

Status SendConfigRecord(uint32_t configId, const void* data)
{
    LogConfigRecordEntry(configId);
    if (!IsSet(StateFlag::KmInitialized) && configId != CFG_LPC_CONTROL_REPLY) {
        return RefuseKmNotInitialized(kName);
    }
    if (!data && std::ranges::count(kIdsWithoutData, configId) == 0) {
        LogContext{kLogError, kNoSourceFile, 0, kName}(L"Invalid parameter: pData is null!");
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    const Status status = SendToDriver(configId, data);
    if (configId == CFG_WOKB_PROCESS_LIST) {
        const auto* process = static_cast<const WokbProcess*>(data);
        Log(kLogDebug, kName, L" Added WOKB Process PID=%#x, CreateTime=%lld, ImagePath=%ws, Status=%#x",
            static_cast<uint32_t>(process->ProcessId), process->CreateTime, process->ImagePath, status);
    }
    return LogExit(kName, status);
}

} // namespace orvane
