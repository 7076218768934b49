// The exports that set and read an event's send mode and its filters.

#include "api/command_call.h"
#include "api/dynamic_config.h"
#include "api/hook_config.h"
#include "driveraccess/control_device.h"
#include "foundation/export_frame.h"

#include <orvane/event_config.h>

#include <algorithm>

namespace orvane {
namespace {

constexpr auto kSetName = L"ORVANE_SetEventSendConfig( )";
constexpr auto kSet2Name = L"ORVANE_SetEventSendConfig2";

// The event number and the mode: all that a caller's record need hold, and all that the driver answers.
constexpr DWORD kShortRecordSize = offsetof(EventSendConfigRecord, Flag);

constexpr uint32_t kLastSendMode = 2;
constexpr uint32_t kEventsWithLastSendMode[] = {3, 316};
constexpr uint32_t kEventsWithoutSendMode[] = {
    5,  6,  7,  14, 17, 19, 21, 23, 25, 29, 30, 31, 34, 36, 38, 43, 45, 55,
    58, 60, 62, 64, 66, 68, 74, 76, 78, 80, 82, 84, 86, 88, 90, 92, 94, 146,
};

bool IsAccepted(const EventSendConfigRecord& record)
{
    if (record.SendMode > kLastSendMode) {
        Log(kLogError, kSetName, L"EVENT_SEND_DEFAULT not accepted!");
        return false;
    }
    if (record.SendMode == kLastSendMode && std::ranges::count(kEventsWithLastSendMode, record.EventNumber) == 0) {
        return false;
    }
    return std::ranges::count(kEventsWithoutSendMode, record.EventNumber) == 0;
}

bool LogOutcome(const wchar_t* step, const EventSendConfigRecord& record, bool succeeded)
{
    Log(kLogDebug, kSetName, L"%s(0x%x, 0x%x):%d", step, record.EventNumber, record.SendMode, succeeded);
    return succeeded;
}

bool SetInDriver(const EventSendConfigRecord& record)
{
    if (!IsModeSelected(Mode::Kernel) || IsDriverInitSkipped()) {
        return true;
    }
    EventSendConfigRecord request = record;
    return LogOutcome(L"SYS_SetEventSendConfig", record,
                      ExchangeControlRecord(IOCTL_VARO_SET_EVENT_SEND_CONFIG, request));
}

bool SetForHookModules(const EventSendConfigRecord& record)
{
    return !IsModeSelected(Mode::User) ||
           LogOutcome(L"UMH_SetEventSendConfig", record, SetEventSendConfigEntry(record.EventNumber, record.SendMode));
}

bool GetFromDriver(EventSendConfigRecord& record)
{
    return IsModeSelected(Mode::Kernel) &&
           SendControlRequest(IOCTL_VARO_GET_EVENT_SEND_CONFIG, &record, kShortRecordSize, &record, kShortRecordSize);
}

bool GetFromHookModules(EventSendConfigRecord& record)
{
    const auto entry = IsModeSelected(Mode::User) ? GetEventSendConfigEntry(record.EventNumber) : std::nullopt;
    if (entry) {
        record.SendMode = entry->sendMode;
        record.Flag = entry->flagA;
    }
    return entry.has_value();
}

// The readers end with a line of their own, on every way out.
Status LogReaderExit(const wchar_t* function, Status status, uint32_t level = kLogDebug)
{
    Log(level, function, L"<<< status = 0c%x", status);
    return status;
}

bool IsSetupConfigSize(const wchar_t* function, uint32_t size)
{
    if (size != sizeof(EventSetupConfig)) {
        Log(kLogDebug, function, L"DataSize fail: %d, should be %d", size, uint32_t{sizeof(EventSetupConfig)});
    }
    return size == sizeof(EventSetupConfig);
}

Status SetFilters(const EventSetupConfig* record, uint32_t size)
{
    const bool hasUserMode = IsModeSelected(Mode::User);
    if (hasUserMode && !IsSet(StateFlag::UmInitialized)) {
        Log(kLogError, kSet2Name, L"Orvane is not initialized!");
        return QNCE_ERROR_NOT_INITIALIZED;
    }
    if (!record) {
        Log(kLogDebug, kSet2Name, L"pData is NULL");
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    if (!hasUserMode) {
        Log(kLogDebug, kSet2Name, L"Orvane is not initialized with UM, Event Id: 0x%x", record->EventID);
        return QNCE_SUCCESS;
    }
    if (!IsSetupConfigSize(kSet2Name, size)) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    const auto copy = CopyRecord<EventSetupConfig>(record);
    return copy.Version == EVENT_SETUP_CONFIG_VERSION ? _Event2SetupConfig(copy) : QNCE_ERROR_UNSUPPORTED_VERSION;
}

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_SetEventSendConfig(const EventSendConfigRecord* record)
{
    if (!IsOrvaneInitialized()) {
        return RefuseNotInitialized(kSetName);
    }
    if (!record) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    const EventSendConfigRecord copy = {.EventNumber = record->EventNumber, .SendMode = record->SendMode};
    if (!IsAccepted(copy)) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    const bool inDriver = SetInDriver(copy);
    const bool forHookModules = SetForHookModules(copy);
    const bool succeeded = LogOutcome(L"ORVANE_SetEventSendConfig", copy, inDriver && forHookModules);
    return LogExit(kSetName, succeeded ? QNCE_SUCCESS : QNCE_ERROR_FAILED);
}

ORVANE_STATUS ORVANE_GetEventSendConfig(EventSendConfigRecord* record)
{
    constexpr auto kName = L"ORVANE_GetEventSendConfig( )";

    if (!record) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    if (!IsOrvaneInitialized()) {
        Log(kLogError, kName, L"Orvane is not initialized!");
        return LogReaderExit(kName, QNCE_ERROR_NOT_INITIALIZED);
    }

    const bool answered = GetFromDriver(*record) || GetFromHookModules(*record);
    Log(kLogDebug, kName, L"ORVANE_GetEventSendConfig:%d", answered);
    return LogReaderExit(kName, answered ? QNCE_SUCCESS : QNCE_ERROR_FAILED);
}

ORVANE_STATUS ORVANE_SetEventSendConfig2(const EventSetupConfig* record, uint32_t size)
{
    LogEntry(kSet2Name);
    return LogExit(kSet2Name, SetFilters(record, size));
}

ORVANE_STATUS ORVANE_GetEventSendConfig2(EventSetupConfig* record, uint32_t size)
{
    constexpr auto kName = L"ORVANE_GetEventSendConfig2";

    LogEntry(kName);
    if (!IsSet(StateFlag::UmInitialized)) {
        Log(kLogError, kName, L"Orvane is not initialized!");
        return LogReaderExit(kName, QNCE_ERROR_NOT_INITIALIZED, kLogError);
    }
    if (!record) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    if (!IsSetupConfigSize(kName, size)) {
        return LogReaderExit(kName, QNCE_ERROR_INVALID_PARAMETER, kLogError);
    }
    return LogReaderExit(kName, _GetEvent2Config(*record));
}
