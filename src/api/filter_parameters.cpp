#include "api/filter_parameters.h"

#include "foundation/guard.h"
#include "foundation/load_order.h"
#include "foundation/log.h"

#include <algorithm>
#include <map>

namespace orvane {
namespace {

constexpr auto kCheckName = L"CheckDynamicConfig";

struct FilterKey {
    uint32_t eventId;
    uint64_t bit;

    auto operator<=>(const FilterKey&) const = default;
};

using FilterMap = std::map<FilterKey, std::unique_ptr<DynamicConfigFilterT>>;

[[gnu::init_priority(load_order::kDynamicConfig)]] FilterMap g_kDcMap;
[[gnu::init_priority(load_order::kDynamicConfig)]] std::map<uint64_t, FilterMap> g_kDcPendingMap; // by module ID

bool DcFilterParameterChecker(const Varo::DcFilter& filter)
{
    constexpr auto kName = L"DcFilterParameterChecker";

    const Varo::DcMemRangeList* list = filter.DynamicConfig_as_DcMemRangeList();
    if (!list) {
        Log(kLogError, kName, L"[DcFilterParameterChecker] get empty DcMemRangeList\n");
        return false;
    }
    if (!list->MemRangeInfoList()) {
        Log(kLogError, kName, L"[DcFilterParameterChecker] get empty MemRangeInfoList\n");
        return false;
    }

    for (const Varo::MemRangeInfo* range : *list->MemRangeInfoList()) {
        if (range->StartAddr() >= range->EndAddr()) {
            Log(kLogError, kName, L"[DcFilterParameterChecker] get invalid StartAddr:0x%llX >= EndAddr:0x%llX\n",
                range->StartAddr(), range->EndAddr());
            return false;
        }
    }
    return true;
}

struct DcFilterSpec {
    FilterKey key;
    uint64_t ownerModuleId;
    Varo::DynamicConfigUnion type;
    bool (*check)(const Varo::DcFilter& filter); // may be null
};

constexpr uint64_t kParameterModuleId = 10004;

// The filters that take parameters. All others are normal ones.
constexpr DcFilterSpec g_kDcFilterSpecMap[] = {
    {{EVENT_ID_OPEN_DEVICE, 1}, kParameterModuleId, Varo::DynamicConfigUnion::DcStringList, nullptr},
    {{EVENT_ID_READ_VIRTUAL_MEMORY, 1},
     kParameterModuleId,
     Varo::DynamicConfigUnion::DcMemRangeList,
     DcFilterParameterChecker},
};

bool TakesParameters(uint32_t eventId)
{
    return std::ranges::any_of(g_kDcFilterSpecMap,
                               [=](const DcFilterSpec& spec) { return spec.key.eventId == eventId; });
}

bool IsSwitchedOn(const RegistrationTable& registrations, const FilterKey& key)
{
    return (registrations[key.eventId].SpecialFilter & key.bit) != 0;
}

bool _IsDcFilterRegistered(const FilterKey& key)
{
    return g_kDcMap.contains(key);
}

bool HasParameters(uint32_t eventId)
{
    const auto first = g_kDcMap.lower_bound({eventId, 0});
    return first != g_kDcMap.end() && first->first.eventId == eventId;
}

Status CheckFilter(uint64_t moduleId, uint32_t eventId, const Varo::DcFilter& filter,
                   const RegistrationTable& registrations)
{
    const FilterKey key = {eventId, filter.SpecialFilter()};
    const auto refuse = [&](Status status, const wchar_t* format, auto... more) {
        Log(kLogError, kCheckName, format, moduleId, eventId, key.bit, more...);
        return status;
    };

    const DcFilterSpec* spec = std::ranges::find(g_kDcFilterSpecMap, key, &DcFilterSpec::key);
    if (spec == std::end(g_kDcFilterSpecMap)) {
        return refuse(QNCE_ERROR_DC_NORMAL_EVENT,
                      L"[CheckDynamicConfig] Module %d attempts to set dynamic config for a "
                      L"normal filter: event %d filter %d\n");
    }
    if (moduleId != spec->ownerModuleId) {
        return refuse(QNCE_ERROR_DC_PERMISSION,
                      L"[CheckDynamicConfig] Module %d doesn't have permission to set dynamic "
                      L"config to event %d filter %d\n");
    }
    if (!IsSwitchedOn(registrations, key)) {
        return refuse(QNCE_ERROR_DC_NOT_REGISTERED, L"[CheckDynamicConfig] Module %d attempts to set dynamic config to "
                                                    L"event %d filter %d which is not yet be registered\n");
    }
    if (filter.DynamicConfig_type() != spec->type) {
        return refuse(QNCE_ERROR_DC_TYPE_MISMATCH,
                      L"[CheckDynamicConfig] Module %d setup dynamic config for event %d filter 0x%x, but the setup "
                      L"type %d is not expected type %d\n",
                      static_cast<int>(filter.DynamicConfig_type()), static_cast<int>(spec->type));
    }
    if (spec->check && !spec->check(filter)) {
        return refuse(QNCE_ERROR_DC_INVALID_PARAMETER,
                      L"[CheckDynamicConfig] Module %d setup dynamic config for event %d filter 0x%x, but the "
                      L"parameter(s) is/are not valid\n");
    }
    return QNCE_SUCCESS;
}

} // namespace

Status CheckDynamicConfig(const ParsedDcSet& set, const RegistrationTable& registrations)
{
    for (const auto& [eventId, filters] : set.events) {
        if (!TakesParameters(eventId)) {
            Log(kLogError, kCheckName,
                L"[CheckDynamicConfig] Module %d attempts to set dynamic config for a normal event %d\n", set.moduleId,
                eventId);
            return QNCE_ERROR_DC_NORMAL_EVENT;
        }
        for (const Varo::DcFilter* filter : filters) {
            if (const Status status = CheckFilter(set.moduleId, eventId, *filter, registrations); Failed(status)) {
                return status;
            }
        }
    }
    return QNCE_SUCCESS;
}

Status StorePendingDynamicConfig(const ParsedDcSet& set)
{
    for (const ParsedDcSet::Event& event : set.events) {
        for (const Varo::DcFilter* filter : event.filters) {
            const FilterKey key = {event.eventId, filter->SpecialFilter()};
            const bool stored = CatchAll([&] {
                std::unique_ptr<DynamicConfigFilterT> parameters(filter->UnPack());
                g_kDcPendingMap[set.moduleId].insert_or_assign(key, std::move(parameters));
            });
            if (!stored) {
                Log(kLogError, L"SetupDynamicConfig", L"Event %d Filter 0x%x unpack filter failed.\n", key.eventId,
                    key.bit);
                return QNCE_ERROR_NO_MEMORY;
            }
        }
    }
    return QNCE_SUCCESS;
}

bool CommitPendingDynamicConfig(uint64_t moduleId)
{
    auto pending = g_kDcPendingMap.extract(moduleId);
    if (!pending || pending.mapped().empty()) {
        return false;
    }

    // A merge moves only what the pending map lacks, and allocates nothing, so it cannot stop half way.
    pending.mapped().merge(g_kDcMap);
    g_kDcMap = std::move(pending.mapped());
    return true;
}

void RemoveUselessDynamicConfig(const RegistrationTable& registrations)
{
    constexpr auto kName = L"RemoveUselessDynamicConfig";

    for (const DcFilterSpec& spec : g_kDcFilterSpecMap) {
        const auto [eventId, bit] = spec.key;
        if (IsSwitchedOn(registrations, spec.key) || g_kDcMap.erase(spec.key) == 0) {
            continue;
        }
        Log(kLogDebug, kName, L"Event %d Filter 0x%x is unregistered, remove the dynamic config.\n", eventId, bit);
        if (!HasParameters(eventId)) {
            Log(kLogDebug, kName,
                L"There is no filter registered under Event %d, remove the dynamic config event from g_kDcMap.\n",
                eventId);
        }
    }
}

void UnregisterUselessDcFilter(RegistrationTable& published)
{
    for (const DcFilterSpec& spec : g_kDcFilterSpecMap) {
        if (IsSwitchedOn(published, spec.key) && !_IsDcFilterRegistered(spec.key)) {
            uint64_t& word = published[spec.key.eventId].SpecialFilter;
            const uint64_t before = std::exchange(word, word & ~spec.key.bit);
            Log(kLogDebug, L"UnregisterUselessDcFilter",
                L"Unregister event %d Filter 0x%x (Ori: 0x%x -> New: 0x%x) since it doesn't have dynamic config\n",
                spec.key.eventId, spec.key.bit, before, word);
        }
    }
}

std::vector<CDynamicConfigFlatbufferBuilder::Event> CreateDcEventVector()
{
    std::vector<CDynamicConfigFlatbufferBuilder::Event> events;
    for (const auto& [key, parameters] : g_kDcMap) {
        if (events.empty() || events.back().eventId != key.eventId) {
            events.push_back({key.eventId});
        }
        events.back().filters.push_back(parameters.get());
    }
    return events;
}

} // namespace orvane
