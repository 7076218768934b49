#include "api/dynamic_config.h"

#include "api/command_call.h"
#include "api/config_update.h"
#include "api/filter_parameters.h"
#include "api/hook_config.h"
#include "foundation/log.h"
#include "foundation/state.h"

namespace orvane {
namespace {

static_assert(sizeof(Varo::EventSetupConfig) == sizeof(EventSetupConfig));

// Made when an event is first set or read, and dropped by DoConfigDeinit.
constinit std::optional<RegistrationTable> g_registrations;

EventSetupConfig* FindConfig(uint32_t eventId)
{
    if (!g_registrations) {
        uint32_t nextId = 0;
        for (EventSetupConfig& entry : g_registrations.emplace()) {
            entry.EventID = nextId++;
        }
    }
    if (eventId >= EVENT_ID_COUNT) {
        Log(kLogError, L"FindConfig", L"Config ID not find: %d\n", eventId);
        return nullptr;
    }
    return &(*g_registrations)[eventId];
}

void CopySettings(EventSetupConfig& to, const EventSetupConfig& from)
{
    to.Version = from.Version;
    to.Param = from.Param;
    to.GeneralFilter = from.GeneralFilter;
    to.SpecialFilter = from.SpecialFilter;
}

Status PublishDocument(const RegistrationTable& configs)
{
    constexpr size_t kInitialBuilderSize = 1024;

    flatbuffers::FlatBufferBuilder builder(kInitialBuilderSize);
    builder.ForceDefaults(true);

    // The first write makes the builder's buffer.
    flatbuffers::Offset<flatbuffers::Vector<const Varo::EventSetupConfig*>> setupConfigs;
    const Status made = CatchAsStatus([&] {
        Varo::EventSetupConfig* entries = nullptr;
        setupConfigs = builder.CreateUninitializedVectorOfStructs(configs.size(), &entries);
        std::memcpy(static_cast<void*>(entries), configs.data(), sizeof(configs));
        return QNCE_SUCCESS;
    });
    if (Failed(made)) {
        Log(kLogError, L"BuildEvent2Config", L"Create config buffer fail\n");
        return made;
    }

    CDynamicConfigFlatbufferBuilder::EventVector dcEvents;
    if (const auto events = CreateDcEventVector(); !events.empty()) {
        const DcStatus status = CDynamicConfigFlatbufferBuilder::CreateFlatDcEventVector(builder, events, dcEvents);
        if (status != DcStatus::Success) {
            return _DcParseStatusToStatus(status);
        }
    }
    const auto processInfo = Varo::CreateEvent2ConfigProcessInfo(builder, GetLsaProcessId());

    Varo::Event2ConfigBuilder root(builder);
    root.add_SetupConfigs(setupConfigs);
    root.add_DcEvents(dcEvents);
    root.add_ProcessInfo(processInfo);
    builder.Finish(root.Finish());

    const bool published =
        UpdateShareMemoryConfig2(GetInstanceIndex(), {builder.GetBufferPointer(), builder.GetSize()});
    return published ? QNCE_SUCCESS : QNCE_ERROR_FAILED;
}

Status BuildEvent2Config()
{
    constexpr auto kName = L"BuildEvent2Config";

    if (!g_registrations) {
        Log(kLogError, kName, L"Not yet register any event\n");
        return QNCE_ERROR_DC_NOT_REGISTERED;
    }

    RegistrationTable published = *g_registrations;
    UnregisterUselessDcFilter(published);
    return CatchAsStatus([&] { return PublishDocument(published); });
}

bool MayGiveParameters()
{
    constexpr int kLastPermittedInstance = 1;
    return GetInstanceIndex() <= kLastPermittedInstance;
}

Status SetupFromDocument(std::span<const uint8_t> document)
{
    ParsedDcSet set = {};
    if (const DcStatus parsed = CDynamicConfigFlatbufferParser::ParseDcSet(document, set);
        parsed != DcStatus::Success) {
        return _DcParseStatusToStatus(parsed);
    }
    if (!g_registrations) {
        Log(kLogError, L"CheckDynamicConfig", L"[CheckDynamicConfig] EventRegBuilder not yet ready\n");
        return QNCE_ERROR_DC_NOT_REGISTERED;
    }
    const Status status = CheckDynamicConfig(set, *g_registrations);
    return Failed(status) ? status : StorePendingDynamicConfig(set);
}

Status CompleteForModule(uint64_t moduleId)
{
    constexpr auto kName = L"CompleteDynamicConfig";

    if (!MayGiveParameters()) {
        Log(kLogError, kName, L"Client %d doesn't have permission to flush dynamic config\n", GetInstanceIndex());
        return QNCE_ERROR_DC_PERMISSION;
    }
    if (!CommitPendingDynamicConfig(moduleId)) {
        Log(kLogError, kName, L"Module %d has not yet setup dynamic config.\n", moduleId);
        return QNCE_ERROR_DC_NOT_REGISTERED;
    }
    return BuildEvent2Config();
}

} // namespace

Status _Event2SetupConfig(const EventSetupConfig& record)
{
    constexpr auto kName = L"_Event2SetupConfig";

    EventSetupConfig* entry = FindConfig(record.EventID);
    if (!entry) {
        // This is the answer that clients know for an unknown event.
        return QNCE_ERROR_NO_MEMORY;
    }
    Log(kLogDebug, kName, L"Setup Config: %hs, generalFilter = %I64x, specialFilter = %I64x\n",
        EventIdName(record.EventID), record.GeneralFilter, record.SpecialFilter);

    if (const Status status = DoConfigUpdate(record); Failed(status)) {
        Log(kLogError, kName, L"Setup config fail, not keep config data: %d\n", status);
        return status;
    }
    CopySettings(*entry, record);
    RemoveUselessDynamicConfig(*g_registrations);
    return BuildEvent2Config();
}

Status _GetEvent2Config(EventSetupConfig& record)
{
    const EventSetupConfig* entry = FindConfig(record.EventID);
    if (!entry) {
        return QNCE_ERROR_NOT_FOUND;
    }
    CopySettings(record, *entry);
    return QNCE_SUCCESS;
}

Status SetupDynamicConfig(const void* buffer, size_t size)
{
    if (!MayGiveParameters()) {
        Log(kLogError, L"SetupDynamicConfig", L"Client %d doesn't have permission to set up dynamic config\n",
            GetInstanceIndex());
        return QNCE_ERROR_DC_PERMISSION;
    }
    return RunOnGuardedCopy(buffer, size, SetupFromDocument);
}

Status CompleteDynamicConfig(const void* moduleId)
{
    uint64_t copy = 0;
    return GuardedCopy(&copy, moduleId, sizeof(copy)) ? QNCE_ERROR_EXCEPTION : CompleteForModule(copy);
}

void DoConfigDeinit()
{
    if (!g_registrations) {
        return;
    }
    DeinitConfigUpdateTable();
    g_registrations.reset();
    _DeinitShareMemoryConfig2(GetInstanceIndex());
}

} // namespace orvane
