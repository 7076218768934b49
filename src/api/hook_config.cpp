#include "api/hook_config.h"

#include "api/event_send_table.h"
#include "api/exclusion_file.h"
#include "api/share_memory.h"
#include "foundation/export_frame.h"
#include "foundation/guard.h"
#include "foundation/load_order.h"
#include "foundation/lock.h"
#include "foundation/object_names.h"
#include "foundation/os_version.h"
#include "foundation/registry_key.h"
#include "foundation/shared_object.h"
#include "health/wmi_monitor.h"
#include "transport/command_context.h"

#include <algorithm>

namespace orvane {
namespace {

// The names of the sections, which all instances share, are derived with this in place of an instance index.
constexpr int kAllInstances = 4;

constexpr uint32_t kDefaultInstanceWord = 30;
constexpr uint32_t kPageSize = 4096;

struct UMHConfigObjects {
    UniqueHandle startEvent;
    UniqueHandle stopEvent;
    ShareMemory config;
    ShareMemory config2;
    ShareMemory config2Buffers[kConfig2EntryCount][2];

    [[nodiscard]] UMHConfigSection& Config() const { return *static_cast<UMHConfigSection*>(config.view.Get()); }
    [[nodiscard]] ShareMemoryConfig2& Config2() const { return *static_cast<ShareMemoryConfig2*>(config2.view.Get()); }
};

// Guards what follows. The pipe server's thread stops the hook modules when it ends, whatever the client is doing.
[[gnu::init_priority(load_order::kConnections)]] CLockEvent g_lock;
[[gnu::init_priority(load_order::kConnections)]] std::optional<UMHConfigObjects> g_objects; // while initialised
constinit EventSendTable g_eventSendTable;
constinit std::optional<bool> g_isWindows5;

// Shows the hook modules that a row is being changed.
class [[nodiscard]] ChangeMark {
public:
    explicit ChangeMark(SharedWord<UMHCfgState>& state) : m_state(state), m_found(state.exchange(UMHCfgState::Changing))
    {}
    ChangeMark(const ChangeMark&) = delete;
    ChangeMark& operator=(const ChangeMark&) = delete;

    // A mark that was there already is for its maker to take away, and a start or stop that came meanwhile stands.
    ~ChangeMark()
    {
        UMHCfgState marked = UMHCfgState::Changing;
        m_state.compare_exchange_strong(marked, m_found);
    }

private:
    SharedWord<UMHCfgState>& m_state;
    const UMHCfgState m_found;
};

bool IsWindows5()
{
    if (!g_isWindows5) {
        OsVersionInfo version;
        InitOsVersionInfo(version);
        g_isWindows5 = IsWindowsVersionEqual(5, 1, 0) || IsWindowsVersionEqual(5, 2, 0);
    }
    return *g_isWindows5;
}

uint32_t _GetSBMemoryBufferSize()
{
    constexpr DWORD kDefaultSize = 512;
    constexpr DWORD kMaxSize = 16384;

    const DWORD size = ReadProductSetting(L"SBBufferSize").value_or(0);
    Log(kLogDebug, L"_GetSBMemoryBufferSize", L"SB buffer size: %d", size);
    return size == 0 ? kDefaultSize : std::min(size, kMaxSize);
}

template <typename Data>
void WriteNodeHeader(UMHCfgNode<Data>& node, uint32_t dataSize = sizeof(Data))
{
    node.ulDataSize = dataSize;
    node.ulDataOffset = offsetof(UMHCfgNode<Data>, data);
}

void WriteExclusions(UMHConfigSection& section)
{
    constexpr auto kName = L"_InitUMHConfigMap";
    static_assert(sizeof(section.exclusions.data) == kMaxExclusionSize);

    uint32_t length = 0;
    const HeapPtr<std::byte[]> content = ReadVeldExcludeFile(length);
    if (GuardedCopy(section.exclusions.data.data(), content.get(), length)) {
        Log(kLogError, kName, L"Exception: RtlCopyMemory pVeldExcludeBuffer! ");
        length = 0;
    }
    if (Guarded([&] { WriteNodeHeader(section.exclusions, length); })) {
        Log(kLogError, kName, L"Exception: pUMHCfgNode->ulDataSize = ulDecryptSize! ");
    }
}

void _InitUMHConfigMap(UMHConfigSection& section, bool created)
{
    section.state = UMHCfgState::Initialized;
    section.nodeCount = std::tuple_size_v<decltype(section.nodeOffsets)>;
    section.nodeOffsetsOffset = offsetof(UMHConfigSection, nodeOffsets);
    section.nodeOffsets = {offsetof(UMHConfigSection, eventSend), offsetof(UMHConfigSection, instanceWords),
                           offsetof(UMHConfigSection, bufferSize), offsetof(UMHConfigSection, exclusions)};
    WriteNodeHeader(section.eventSend);
    WriteNodeHeader(section.instanceWords);
    WriteNodeHeader(section.bufferSize);

    if (created) {
        g_eventSendTable.CopyTo(section.eventSend.data);
        for (SharedWord<>& word : section.instanceWords.data) {
            word = kDefaultInstanceWord;
        }
        section.bufferSize.data = _GetSBMemoryBufferSize();
    }
    WriteExclusions(section);
}

// False when the section's creator does not finish it in time.
bool _InitShareMemoryConfig2(ShareMemoryConfig2& section, bool created)
{
    constexpr ULONGLONG kReadyWaitMs = 5000;

    if (created) {
        section.state = Config2State::Filling;
        for (uint32_t number = 0; number < kConfig2EntryCount; ++number) {
            section.entries[number].number = number;
            section.entries[number].activeBuffer = kNoActiveBuffer;
        }
        section.state = Config2State::Ready;
        return true;
    }

    const ULONGLONG deadline = GetTickCount64() + kReadyWaitMs;
    while (section.state != Config2State::Ready) {
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

Status _UMHCfgControlInit(UMHConfigObjects& objects)
{
    constexpr auto kName = L"_UMHCfgControlInit()";

    wchar_t configName[kObjectNameChars];
    wchar_t config2Name[kObjectNameChars];
    wchar_t startName[kObjectNameChars];
    wchar_t stopName[kObjectNameChars];
    if (!CalculateUMHCFGSharedMemNameEx(configName, kAllInstances) ||
        !CalculateUMHCFGSharedMemNameEx2(config2Name, ObjectKind::ConfigSection2, kAllInstances, 0, 0, 0) ||
        !CalculateUMHEventNamesEx(startName, stopName, GetInstanceIndex())) {
        Log(kLogDebug, kName, L"Calculate object names failed!");
        return QNCE_ERROR_UMH_CFG_NAMES;
    }

    SharedObjSecurityAttributes attributes;
    if (!CreateOpenSharedObjSecurityAttribute(attributes)) {
        return QNCE_ERROR_UMH_CFG_SA;
    }
    objects.startEvent.Reset(CreateEventW(&attributes, TRUE, FALSE, startName));
    if (!objects.startEvent) {
        Log(kLogDebug, kName, L"Create start event failed %u", GetLastError());
        return QNCE_ERROR_UMH_CFG_EVENT;
    }
    objects.stopEvent.Reset(CreateEventW(&attributes, TRUE, FALSE, stopName));
    if (!objects.stopEvent) {
        Log(kLogDebug, kName, L"Create stop event failed %u", GetLastError());
        return QNCE_ERROR_UMH_CFG_EVENT;
    }

    if (const Status status = __CreateShareMemory(configName, sizeof(UMHConfigSection), objects.config);
        Failed(status)) {
        return status;
    }
    _InitUMHConfigMap(objects.Config(), objects.config.created);

    if (const Status status = __CreateShareMemory(config2Name, sizeof(ShareMemoryConfig2), objects.config2);
        Failed(status)) {
        return status;
    }
    if (!_InitShareMemoryConfig2(objects.Config2(), objects.config2.created)) {
        Log(kLogDebug, kName, L"ShareMem %s did not become ready", config2Name);
        return QNCE_ERROR_UMH_CFG_MAP_VIEW;
    }
    return QNCE_SUCCESS;
}

void _DeinitUMHConfigObjects()
{
    g_objects.reset();
}

bool SwitchReporting(bool on)
{
    const ScopedLock lock(g_lock);
    if (!g_objects) {
        return false;
    }
    g_objects->Config().state = on ? UMHCfgState::Started : UMHCfgState::Stopped;
    ResetEvent((on ? g_objects->stopEvent : g_objects->startEvent).Get());
    SetEvent((on ? g_objects->startEvent : g_objects->stopEvent).Get());
    (on ? SetWmiStarted : ClearWmiStarted)();
    return true;
}

Config2Entry* FindConfig2Entry(const wchar_t* function, uint32_t entry)
{
    if (!g_objects) {
        Log(kLogError, function, L"ShareMemoryConfig2 not init\n");
        return nullptr;
    }
    if (entry >= kConfig2EntryCount) {
        Log(kLogError, function, L"Config ID out of range: %d\n", entry);
        return nullptr;
    }
    return &g_objects->Config2().entries[entry];
}

// A hook module that still holds the buffer keeps it alive.
void _CloseConfig2Buffer(uint32_t entry, uint32_t buffer)
{
    g_objects->config2Buffers[entry][buffer] = {};
}

} // namespace

Status UMH_EvtCfgMonInit()
{
    constexpr auto kName = L"UMH_EvtCfgMonInit()";

    const ScopedLock lock(g_lock);
    if (g_objects) {
        Log(kLogDebug, kName, L"Already initialized! >>>");
        return QNCE_SUCCESS;
    }
    LogEntry(kName);

    Status status = _UMHCfgControlInit(g_objects.emplace());
    if (!Failed(status) && !BindNtMapViewOfSection()) {
        // Every event of every hook module would be dropped.
        status = QNCE_ERROR_UMH_CFG_MAP_VIEW;
    }
    if (Failed(status)) {
        _DeinitUMHConfigObjects();
    }
    Log(kLogDebug, kName, L"<<< %u", status);
    return status;
}

void UMH_EvtCfgMonDeInit()
{
    constexpr auto kName = L"UMH_EvtCfgMonDeInit";

    const ScopedLock lock(g_lock);
    if (!g_objects) {
        Log(kLogDebug, kName, L"Not yet initialized! <<<");
        return;
    }
    LogEntry(kName);

    UMHConfigSection& section = g_objects->Config();
    for (uint32_t eventType = 0; eventType < kEventTypeCount; ++eventType) {
        g_eventSendTable.Set(section.eventSend.data, GetInstanceIndex(), eventType, 0);
    }
    section.instanceWords.data[GetInstanceIndex()] = kDefaultInstanceWord;
    _DeinitUMHConfigObjects();
    Log(kLogDebug, kName, L"<<<");
}

bool StartUMHConfig()
{
    return SwitchReporting(true);
}

bool StopUMHConfig()
{
    return SwitchReporting(false);
}

bool SetEventSendConfigEntry(uint32_t eventType, uint32_t sendMode)
{
    constexpr uint32_t kFixedOnWindows5 = 109;

    const ScopedLock lock(g_lock);
    if (!g_objects) {
        return false;
    }

    UMHConfigSection& section = g_objects->Config();
    const ChangeMark mark(section.state);
    if (IsWindows5() && eventType == kFixedOnWindows5) {
        return true;
    }
    if (eventType >= kEventTypeCount) {
        return false;
    }
    g_eventSendTable.Set(section.eventSend.data, GetInstanceIndex(), eventType, sendMode);
    return true;
}

std::optional<EventSendEntry> GetEventSendConfigEntry(uint32_t eventType)
{
    const ScopedLock lock(g_lock);
    if (!g_objects || eventType >= kEventTypeCount) {
        return std::nullopt;
    }
    return g_eventSendTable.Get(eventType);
}

bool SetInstanceConfigValue(uint32_t value)
{
    const ScopedLock lock(g_lock);
    if (!g_objects) {
        return false;
    }
    g_objects->Config().instanceWords.data[GetInstanceIndex()] = value;
    return true;
}

bool UpdateShareMemoryConfig2(uint32_t entry, std::span<const uint8_t> document)
{
    constexpr auto kName = L"UpdateShareMemoryConfig2";

    const ScopedLock lock(g_lock);
    Config2Entry* shared = FindConfig2Entry(kName, entry);
    if (!shared) {
        return false;
    }
    const uint32_t active = shared->activeBuffer;
    if (active != kNoActiveBuffer && active > 1) {
        Log(kLogError, kName, L"Unknown Config index: %d\n", active);
        return false;
    }

    const uint32_t next = active == 0 ? 1 : 0;
    const auto length = static_cast<uint32_t>(document.size());
    wchar_t name[kObjectNameChars];
    if (!CalculateUMHCFGSharedMemNameEx2(name, ObjectKind::ConfigSection2, kAllInstances, length, entry, next)) {
        Log(kLogError, kName, L"CalculateUMHCFGSharedMem2ConfigName fail\n");
        return false;
    }

    const uint32_t size = (length + kPageSize - 1) / kPageSize * kPageSize;
    ShareMemory& buffer = g_objects->config2Buffers[entry][next];
    if (const Status status = __CreateShareMemory(name, size, buffer); Failed(status)) {
        Log(kLogError, kName, L"Create config2 sharememory fail: 0x%08x\n", status);
        return false;
    }

    std::ranges::copy(document, static_cast<uint8_t*>(buffer.view.Get()));
    shared->buffers[next] = {size, length};
    shared->activeBuffer = next;
    _CloseConfig2Buffer(entry, 1 - next);
    return true;
}

bool _DeinitShareMemoryConfig2(uint32_t entry)
{
    const ScopedLock lock(g_lock);
    Config2Entry* shared = FindConfig2Entry(L"_DeinitShareMemoryConfig2", entry);
    if (!shared) {
        return false;
    }
    shared->activeBuffer = kNoActiveBuffer;
    _CloseConfig2Buffer(entry, 0);
    _CloseConfig2Buffer(entry, 1);
    return true;
}

} // namespace orvane
