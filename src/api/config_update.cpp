#include "api/config_update.h"

#include "foundation/guard.h"
#include "foundation/log.h"
#include "health/wmi_monitor.h"
#include "tdt/adapter.h"

#include <algorithm>
#include <span>

namespace orvane {
namespace {

enum class FilterKind : uint32_t {
    General = 1,
    Special = 2,
};

// What becomes of a bit whose source could not be switched on.
enum class OnFailure {
    StaysOff,   // so that the same request tries again
    CountsAsOn, // the source tries again by itself, and must be switched off in any case
};

struct FilterHandler {
    FilterKind kind;
    uint64_t bit;
    bool (*update)(uint32_t eventId, bool isSet, uint64_t filterBit);
    OnFailure onFailure;
};

struct ConfigUpdateEntry {
    const uint32_t eventId;
    const std::span<const FilterHandler> handlers;
    void (*const deinit)(uint32_t eventId); // may be null

    // The bits that the handlers hold to be on.
    uint64_t generalBits;
    uint64_t specialBits;
};

constexpr FilterHandler kWmiSubscriptionHandlers[] = {
    {FilterKind::Special, WMI_FILTER_ALL_INSTANCES, WMI_UpdateFunction, OnFailure::StaysOff},
    {FilterKind::Special, WMI_FILTER_SUBSCRIPTIONS, WMI_UpdateFunction, OnFailure::StaysOff},
};

constexpr FilterHandler kWmiDefaultHandlers[] = {
    {FilterKind::Special, WMI_FILTER_ALL_INSTANCES, WMI_UpdateFunction, OnFailure::StaysOff},
    {FilterKind::Special, WMI_FILTER_SUBSCRIPTIONS, WMI_UpdateFunction, OnFailure::StaysOff},
    {FilterKind::Special, WMI_FILTER_CLASS_CREATED, WMI_UpdateFunction, OnFailure::StaysOff},
    {FilterKind::Special, WMI_FILTER_CLASS_MODIFIED, WMI_UpdateFunction, OnFailure::StaysOff},
};

constexpr FilterHandler kTdtHandlers[] = {
    {FilterKind::Special, TDT_FILTER_DETECTIONS, TDTAdapter_ConfigUpdateFunction, OnFailure::CountsAsOn},
};

// In ascending order of event ID.
constinit ConfigUpdateEntry g_configUpdateTable[] = {
    {EVENT_ID_WMI_SUBSCRIPTION, kWmiSubscriptionHandlers, WMI_DeinitFunction},
    {EVENT_ID_WMI_DEFAULT, kWmiDefaultHandlers, WMI_DeinitFunction},
    {EVENT_ID_TDT_REPORT, kTdtHandlers, nullptr},
};

bool UpdateFilter(ConfigUpdateEntry& entry, const FilterHandler& handler, const EventSetupConfig& record)
{
    const bool isGeneral = handler.kind == FilterKind::General;
    uint64_t& current = isGeneral ? entry.generalBits : entry.specialBits;
    const uint64_t set = handler.bit & (isGeneral ? record.GeneralFilter : record.SpecialFilter);
    if (set == (handler.bit & current)) {
        return true;
    }

    const bool updated = CatchAll(false, [&] { return handler.update(entry.eventId, set != 0, handler.bit); });
    if (!updated) {
        Log(kLogDebug, L"DoConfigUpdate", L"Update Conifg: %x, filter: %x, IsSet = %d fail\n", entry.eventId,
            static_cast<uint32_t>(handler.kind), set);
    }

    current &= ~handler.bit;
    if (updated || handler.onFailure == OnFailure::CountsAsOn) {
        current |= set;
    }
    return updated;
}

} // namespace

Status DoConfigUpdate(const EventSetupConfig& record)
{
    ConfigUpdateEntry* entry = std::ranges::find(g_configUpdateTable, record.EventID, &ConfigUpdateEntry::eventId);
    if (entry == std::end(g_configUpdateTable)) {
        return QNCE_SUCCESS;
    }

    Status status = QNCE_SUCCESS;
    for (const FilterHandler& handler : entry->handlers) {
        if (!UpdateFilter(*entry, handler, record)) {
            status = QNCE_ERROR_CONFIG_UPDATE;
        }
    }
    return status;
}

void DeinitConfigUpdateTable()
{
    for (ConfigUpdateEntry& entry : g_configUpdateTable) {
        if (entry.deinit) {
            entry.deinit(entry.eventId);
        }
        entry.generalBits = 0;
        entry.specialBits = 0;
    }
}

} // namespace orvane
