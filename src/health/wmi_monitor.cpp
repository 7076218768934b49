#include "health/wmi_monitor.h"

#include "foundation/guard.h"
#include "foundation/load_order.h"
#include "foundation/log.h"
#include "foundation/thread.h"
#include "health/wmi_event.h"
#include "health/wmi_query.h"
#include "transport/integration_report.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr DWORD kStartMs = 10'000;
constexpr DWORD kStopMs = 10'000;
constexpr long kPollMs = 100;

constexpr uint64_t kClassFilters = WMI_FILTER_CLASS_CREATED | WMI_FILTER_CLASS_MODIFIED;

struct WmiSlot {
    const uint32_t configId;
    const uint64_t filters; // the bits that it serves
    const wchar_t* const wmiNamespace;
    const wchar_t* const query;
    bool (*const parse)(WmiEventRecord&);

    // Whoever sets this starts the thread. A thread that ends by itself clears it, and leaves its handles behind.
    std::atomic<bool> inUse;
    std::atomic<uint64_t> filterMask;
    std::atomic<Status> startStatus;
    UniqueHandle readyEvent;
    UniqueHandle stopEvent;
    Thread thread;
};

[[gnu::init_priority(load_order::kConnections)]] WmiSlot g_slots[] = {
    {EVENT_ID_WMI_SUBSCRIPTION, UINT64_MAX, L"root\\subscription", L"SELECT * FROM __InstanceCreationEvent",
     UpdataData},
    {EVENT_ID_WMI_DEFAULT, ~kClassFilters, L"root\\default", L"SELECT * FROM __InstanceCreationEvent WITHIN 300",
     UpdataData},
    {EVENT_ID_WMI_DEFAULT, kClassFilters, L"root\\default",
     LR"(SELECT * FROM __ClassOperationEvent WHERE __CLASS = "__ClassModificationEvent" Or )"
     LR"(__CLASS = "__ClassCreationEvent")",
     UpdataData_ClassOperation},
};

std::atomic<bool> g_started;

// False when the event is wanted and no report could be made of it.
bool ReportEvent(const WmiSlot& slot, const WmiQuery& query, IWbemClassObject& event, uint64_t filterMask)
{
    WmiEventRecord record = {.event = event, .wmiNamespace = slot.wmiNamespace, .filterMask = filterMask};
    if (!slot.parse(record)) {
        Log(kLogDebug, kWmiThreadName, L"WMI Event: Not need\n");
        return true;
    }

    record.objectText = query.ObjectText(event);
    HeapPtr<EventReport> report = wrap_event_report(slot.configId, record);
    if (!report) {
        return false;
    }
    PushEventToPRAX(std::move(report));
    return true;
}

void HandleEvent(const WmiSlot& slot, const WmiQuery& query, IWbemClassObject& event)
{
    const uint64_t filterMask = slot.filterMask;
    if (!g_started) {
        Log(kLogDebug, kWmiThreadName, L"New WMI Event: Not start\n");
    } else if (filterMask == 0) {
        Log(kLogDebug, kWmiThreadName, L"New WMI Event: Not Match Filter\n");
    } else if (!CatchAll(false, [&] { return ReportEvent(slot, query, event, filterMask); })) {
        Log(kLogError, kWmiThreadName, L"Wrap WMI Event fail\n");
    }
}

// Until the slot is stopped or the query fails.
void ReceiveEvents(WmiSlot& slot, WmiQuery& query)
{
    for (;;) {
        ComPtr<IWbemClassObject> event;
        const HRESULT result = query.Next(kPollMs, event);
        if (WaitForSingleObject(slot.stopEvent.Get(), 0) == WAIT_OBJECT_0) {
            return;
        }
        if (FAILED(result)) {
            slot.inUse = false;
            Log(kLogError, kWmiThreadName, L"pEnumerator->Next failes. Error code = 0x%x", result);
            return;
        }
        if (event) {
            HandleEvent(slot, query, *event.Get());
        }
    }
}

DWORD wmi_thread(void* context)
{
    auto& slot = *static_cast<WmiSlot*>(context);

    WmiQuery query;
    const Status status = query.Open(slot.wmiNamespace, slot.query);
    slot.startStatus = status;
    SetEvent(slot.readyEvent.Get());
    if (status == QNCE_ERROR_WMI_COM_INIT) {
        return status;
    }

    if (!Failed(status)) {
        ReceiveEvents(slot, query);
    }
    Log(kLogError, kWmiThreadName, L"Exit Thread: Do clear WMI");
    return status;
}

void EndThread(WmiSlot& slot)
{
    if (slot.stopEvent) {
        SetEvent(slot.stopEvent.Get());
    }
    if (!slot.thread.Join(kStopMs)) {
        Log(kLogError, L"RemoveWMI", L"Wait WMI thread TerminateThread timeout\n");
        slot.thread.Terminate();
    }
    slot.thread.Close();
    slot.readyEvent.Reset();
    slot.stopEvent.Reset();
}

// Also frees the slot.
void _StopWmiSlot(WmiSlot& slot, uint64_t filtersToClear)
{
    EndThread(slot);
    slot.filterMask &= ~filtersToClear;
    slot.inUse = false;
}

Status SetupWMI(WmiSlot& slot)
{
    constexpr auto kName = L"SetupWMI";

    // The slot's last thread may have ended by itself.
    EndThread(slot);

    slot.readyEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    slot.stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!slot.readyEvent || !slot.stopEvent) {
        return QNCE_ERROR_FAILED;
    }
    if (!slot.thread.Start(wmi_thread, &slot)) {
        Log(kLogError, kName, L"Create Thread Fail: %d\n", GetLastError());
        return QNCE_ERROR_WMI_THREAD;
    }
    if (WaitForSingleObject(slot.readyEvent.Get(), kStartMs) != WAIT_OBJECT_0) {
        Log(kLogError, kName, L"WaitForSingleObject Fail: %d\n", GetLastError());
        return QNCE_ERROR_WMI_THREAD;
    }
    return slot.startStatus;
}

Status UpdateWMI(uint32_t configId, uint64_t bits, bool isSet)
{
    const auto slot = std::ranges::find_if(g_slots, [&](const WmiSlot& candidate) {
        return candidate.configId == configId && (candidate.filters & bits) != 0;
    });
    if (slot == std::end(g_slots)) {
        Log(kLogError, L"UpdateWMI", L"Unknown config ID: %d\n", configId);
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    const uint64_t filterMask = isSet ? slot->filterMask |= bits : slot->filterMask &= ~bits;
    if (filterMask == 0 || slot->inUse.exchange(true)) {
        return QNCE_SUCCESS;
    }

    const Status status = SetupWMI(*slot);
    if (Failed(status)) {
        // Any other bit was on when the last thread ended by itself. The client holds it to be on still, and will not
        // switch it on again.
        _StopWmiSlot(*slot, bits);
    }
    return status;
}

// A free slot is stopped too, as a thread that ended by itself has left handles and bits in it.
void RemoveWMI(uint32_t configId)
{
    for (WmiSlot& slot : g_slots) {
        if (slot.configId == configId) {
            _StopWmiSlot(slot, slot.filters);
        }
    }
}

} // namespace

bool WMI_UpdateFunction(uint32_t eventId, bool isSet, uint64_t filterBit)
{
    constexpr auto kName = L"WMI_UpdateFunction";

    Log(kLogDebug, kName, L"Update WMI : %d, filter%I64x, IsSet %d\n", eventId, filterBit, isSet);
    const Status status = UpdateWMI(eventId, filterBit, isSet);
    if (Failed(status)) {
        Log(kLogError, kName, L"Setup WMI fail: %d\n", status);
    }
    return !Failed(status);
}

void WMI_DeinitFunction(uint32_t eventId)
{
    Log(kLogDebug, L"WMI_DeinitFunction", L"Deinit WMI : %d\n", eventId);
    RemoveWMI(eventId);
}

void SetWmiStarted()
{
    g_started = true;
}

void ClearWmiStarted()
{
    g_started = false;
}

} // namespace orvane
