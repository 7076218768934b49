#include "api/execution.h"

#include "api/tdt_part.h"
#include "api/user_mode.h"
#include "driveraccess/config_record.h"
#include "driveraccess/context.h"
#include "driveraccess/control_device.h"
#include "foundation/export_frame.h"
#include "foundation/guard.h"
#include "foundation/process.h"
#include "foundation/registry_key.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr auto kStartName = L"ORVANE_StartExecute( )";
constexpr auto kInclusionName = L"SetPostQueryValueKey_InclusionList( )";

Status RecordSwitch(uint32_t configId, uint32_t value)
{
    const std::shared_ptr<CContext> context = GetOnAccessContext();
    return context ? context->SetFlag(configId, value) : QNCE_ERROR_NOT_INITIALIZED;
}

// Records the value in the on-access context, then tells the driver.
Status SetSwitch(uint32_t configId, uint32_t value)
{
    if (IsDriverInitSkipped()) {
        return QNCE_SUCCESS;
    }
    const Status status = RecordSwitch(configId, value);
    return IsNegative(status) ? status : SendConfigRecord(configId, &value);
}

void SendInclusionEntry(std::wstring_view text)
{
    const size_t size = sizeof(InclusionEntry) + (text.size() + 1) * sizeof(wchar_t);
    const HeapPtr<InclusionEntry> entry(static_cast<InclusionEntry*>(std::calloc(1, size)));
    if (!entry) {
        return;
    }
    *entry = {.totalSize = static_cast<uint32_t>(size), .count = 1, .length = static_cast<uint32_t>(text.size())};
    auto* characters = reinterpret_cast<wchar_t*>(entry.get() + 1);
    text.copy(characters, text.size());

    const Status status = SendConfigRecord(CFG_POST_QUERY_VALUE_KEY_INCLUSION, entry.get());
    Log(kLogDebug, kInclusionName, L"set PostQueryValueKey inclusion list: [%ws], status: 0x%08x", characters, status);
}

void SetPostQueryValueKey_InclusionList(std::wstring_view list)
{
    while (!list.empty()) {
        const std::wstring_view entry = list.substr(0, list.find(L';'));
        if (!entry.empty()) {
            SendInclusionEntry(entry);
        }
        list.remove_prefix(std::min(entry.size() + 1, list.size()));
    }
}

void SendConfiguredInclusionList()
{
    const std::optional<std::wstring> list = CatchAll(std::nullopt, [] {
        return RegistryKey::Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_READ)
            .ReadString(L"PostQueryValueKeyInclusionList");
    });
    if (list) {
        Log(kLogDebug, kInclusionName, L"get PostQueryValueKey inclusion list: [%ws]", list->c_str());
        SetPostQueryValueKey_InclusionList(*list);
    }
    Log(kLogDebug, kStartName, L"get PostQueryValueKey inclusion list");
}

void SendProcessIds(uint32_t configId, std::wstring_view imageName, uint32_t leastCount)
{
    uint64_t processIds[ProcessIdList::kMaxCount] = {};
    const std::optional<uint32_t> count = FindProcessIdsByName(imageName, processIds);
    if (count && *count >= leastCount) {
        const ProcessIdList list = {.processIds = processIds, .count = *count};
        SendConfigRecord(configId, &list);
    }
}

Status _ORVANE_StartExecuteKM()
{
    LogEntry(kStartName);

    // Set first and never taken back, so that a stop after a failed start still switches the driver off.
    SetState(StateFlag::KmStarted, true);
    if (IsDriverInitSkipped()) {
        return LogExit(kStartName, QNCE_SUCCESS);
    }

    const uint32_t on = 1;
    if (const Status status = RecordSwitch(CFG_KERNEL_EVENT_SWITCH, on); IsNegative(status)) {
        return LogExit(kStartName, status);
    }
    SendProcessIds(CFG_LSASS_PIDS, L"lsass.exe", 0);
    SendProcessIds(CFG_BROWSER_BROKER_PIDS, L"browser_broker.exe", 1);
    return LogExit(kStartName, SendConfigRecord(CFG_KERNEL_EVENT_SWITCH, &on));
}

} // namespace

Status _ORVANE_StopExecuteKM()
{
    constexpr auto kName = L"_ORVANE_StopExecuteKM()";
    if (!IsModeSelected(Mode::Kernel)) {
        return QNCE_SUCCESS;
    }
    LogEntry(kName);

    if (!IsSet(StateFlag::KmStarted)) {
        Log(kLogDebug, kName, L"Orvane KM is not StartExecuted!");
        return LogExit(kName, QNCE_SUCCESS);
    }
    SetState(StateFlag::KmStarted, false);
    return LogExit(kName, SetSwitch(CFG_KERNEL_EVENT_SWITCH, 0));
}

} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_StartExecute()
{
    LogEntry(kStartName);
    if (!IsOrvaneInitialized()) {
        return RefuseNotInitialized(kStartName);
    }
    if (IsSet(StateFlag::Buffering)) {
        Log(kLogError, kStartName, L"Orvane is StartEventBuffering!");
        return LogExit(kStartName, QNCE_ERROR_INVALID_STATE);
    }

    Status kmStatus = QNCE_SUCCESS;
    if (IsModeSelected(Mode::Kernel)) {
        SendConfiguredInclusionList();
        kmStatus = _ORVANE_StartExecuteKM();
        Log(kLogDebug, kStartName, L"<<< KM status = 0x%x", kmStatus);
    }
    Status umStatus = QNCE_SUCCESS;
    if (IsModeSelected(Mode::User)) {
        umStatus = ORVANE_UmStartExecute();
        Log(kLogDebug, kStartName, L"<<< UM status = 0x%x", umStatus);
    }
    if (IsModeSelected(Mode::Tdt)) {
        // The other events flow without TDT, so its failure is not the export's.
        const Status tdtStatus = _ORVANE_StartExecuteTDT();
        Log(kLogDebug, kStartName, L"<<< TDT status = 0x%x", tdtStatus);
    }

    if (Failed(kmStatus)) {
        return kmStatus;
    }
    if (Failed(umStatus)) {
        return umStatus;
    }
    return LogExit(kStartName, QNCE_SUCCESS);
}

ORVANE_STATUS ORVANE_StopExecute()
{
    constexpr auto kName = L"ORVANE_StopExecute()";
    LogEntry(kName);
    if (!IsOrvaneInitialized()) {
        return RefuseNotInitialized(kName);
    }

    const Status kmStatus = _ORVANE_StopExecuteKM();
    const Status umStatus = _ORVANE_StopExecuteUM();
    _ORVANE_StopExecuteTDT();

    if (Failed(kmStatus)) {
        Log(kLogDebug, kName, L"<<< KM Status = 0x%x", kmStatus);
        return kmStatus;
    }
    if (Failed(umStatus)) {
        Log(kLogDebug, kName, L"<<< UM Status = 0x%x", umStatus);
        return umStatus;
    }
    return LogExit(kName, QNCE_SUCCESS);
}

ORVANE_STATUS ORVANE_StartEventBuffering()
{
    constexpr auto kName = L"ORVANE_StartEventBuffering( )";
    if (!IsModeSelected(Mode::Kernel)) {
        return QNCE_SUCCESS;
    }
    if (!IsOrvaneInitialized()) {
        return RefuseKmNotInitialized(kName);
    }
    if (IsSet(StateFlag::KmStarted)) {
        Log(kLogError, kName, L"Orvane KM is StartExecuted!");
        return LogExit(kName, QNCE_ERROR_INVALID_STATE);
    }

    SetState(StateFlag::Buffering, true);
    return LogExit(kName, SetSwitch(CFG_EVENT_BUFFERING, 1));
}

ORVANE_STATUS ORVANE_StopEventBuffering()
{
    constexpr auto kName = L"ORVANE_StopEventBuffering()";
    if (!IsModeSelected(Mode::Kernel)) {
        return QNCE_SUCCESS;
    }
    if (!IsOrvaneInitialized()) {
        return RefuseKmNotInitialized(kName);
    }
    if (!IsSet(StateFlag::Buffering)) {
        Log(kLogDebug, kName, L"Orvane is not StartEventBuffering!");
        return LogExit(kName, QNCE_ERROR_INVALID_STATE);
    }

    SetState(StateFlag::Buffering, false);
    return LogExit(kName, SetSwitch(CFG_EVENT_BUFFERING, 0));
}
