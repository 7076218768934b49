#include "sim/config_documents.h"
#include "sim/hook_module/hook_module.h"
#include "tests/support/library.h"

#include <tlhelp32.h>

#include <map>
#include <random>

namespace orvane::test {
namespace {

using sim::Bytes;
using sim::DcEvent;
using sim::DcEvents;
using sim::DcFilter;
using sim::OpenDeviceEvent;
using sim::ReadMemoryEvent;
using sim::WriteDcSet;
using std::nullopt;
using testing::AnyOf;
using testing::HasSubstr;
using testing::IsEmpty;
using Strings = std::vector<std::string>;
using Ranges = std::vector<sim::MemRange>;

constexpr uint32_t kSuccess = 0x20000000;
constexpr uint32_t kFailed = 0xE0000001;
constexpr uint32_t kNoMemory = 0xE000000D;
constexpr uint32_t kException = 0xE0000018;
constexpr uint32_t kMalformed = 0xE000003C;
constexpr uint32_t kNoPermission = 0xE000003D;
constexpr uint32_t kNormal = 0xE000003E;
constexpr uint32_t kNotRegistered = 0xE000003F;
constexpr uint32_t kWrongType = 0xE0000040;
constexpr uint32_t kBadParameter = 0xE0000041;

constexpr uint32_t kInstance0 = 0x10002;
constexpr uint32_t kInstance1 = 0x40002;
constexpr uint32_t kInstance2 = 0x20002;
constexpr uint64_t kOwner = 10004;

const DcEvent kDevices = OpenDeviceEvent(Strings{"\\Device\\PhysicalMemory", "", {"a\0\xFF", 3}});
const DcEvent kRanges = ReadMemoryEvent(Ranges{{"heap", 0x1000, UINT64_MAX}, {nullopt, 0, 1}});

// Decoded twice: by the hook module with the schema, and here by the vtable offsets alone.
sim::Event2Config ReadPublished(sim::HookModule& hook)
{
    const Bytes document = hook.ReadVerifiedDocument();
    EXPECT_THAT(document, testing::Not(IsEmpty())) << "the hook module cannot decode the published document";
    return document.empty() ? sim::Event2Config{} : sim::ReadEvent2Config(document);
}

DcEvent EventWith(uint32_t id, DcFilter filter)
{
    return {id, std::vector{std::move(filter)}};
}

class DynamicConfig : public LibraryTest {
protected:
    void Start(uint32_t flags = kInstance0)
    {
        if (!Module()) {
            Load();
        }
        EXPECT_EQ(DLL(ORVANE_InitializeEx)(flags), kSuccess);
    }

    static uint32_t SetFilters(uint32_t eventId, uint64_t bits)
    {
        const EventSetupConfig record = {.EventID = eventId, .Version = 1, .SpecialFilter = bits};
        return DLL(ORVANE_SetEventSendConfig2)(&record, 32);
    }

    static uint64_t StoredFilters(uint32_t eventId)
    {
        EventSetupConfig record = {.EventID = eventId};
        EXPECT_EQ(DLL(ORVANE_GetEventSendConfig2)(&record, 32), kSuccess);
        return record.SpecialFilter;
    }

    void StartWithBothFilters()
    {
        Start();
        EXPECT_EQ(SetFilters(32, 1), kSuccess);
        EXPECT_EQ(SetFilters(33, 1), kSuccess);
    }

    uint32_t SendSet(const Bytes& document)
    {
        return DLL(ORVANE_ExecuteCommand)(7, m_fenced.Place(document), document.size(), nullptr, nullptr);
    }

    uint32_t SendSet(const DcEvents& events) { return SendSet(WriteDcSet(kOwner, events)); }

    uint32_t Complete(uint64_t moduleId = kOwner)
    {
        return DLL(ORVANE_ExecuteCommand)(8, m_fenced.Place(&moduleId, 8), 0, nullptr, nullptr);
    }

    sim::Event2Config Published() { return ReadPublished(m_hookModule); }

    FencedBuffer m_fenced{1 << 20};
    sim::HookModule m_hookModule;
};

TEST_F(DynamicConfig, ASecondProcessSeesTheFilterWordsOfEveryEvent)
{
    Load();
    const SIM_REDIRECT(Process32NextW) playLsass(Module(), [&](HANDLE snapshot, PROCESSENTRY32W* entry) {
        const BOOL found = Process32NextW(snapshot, entry);
        if (entry->th32ProcessID == m_hookModule.ProcessId()) {
            wcscpy(entry->szExeFile, L"lsass.exe");
        }
        return found;
    });
    Start();
    EXPECT_THAT(m_hookModule.ReadDocument(), IsEmpty());

    uint64_t record[] = {0x1'00000005, 0xEEEEEEEE'00000077, 0x8000000000000001, 0x4000000000000002};
    ASSERT_EQ(DLL(ORVANE_SetEventSendConfig2)(reinterpret_cast<EventSetupConfig*>(record), 32), kSuccess);
    EXPECT_TRUE(Logged("Setup Config: URLDOWNLOADTOFILE, generalFilter = 8000000000000001, specialFilter = 40000"));

    const sim::Event2Config published = Published();
    ASSERT_EQ(published.setupConfigs.size(), 36u);
    record[1] = 0x77;
    for (uint64_t id = 0; id < 36; ++id) {
        const uint64_t untouched[4] = {id};
        EXPECT_EQ(published.setupConfigs[id], sim::CopyOf(id == 5 ? record : untouched, 32)) << id;
    }
    EXPECT_EQ(published.events, nullopt);
    EXPECT_EQ(published.lsassPid, m_hookModule.ProcessId());

    uint64_t stored[] = {0x9'00000005, 0xCCCCCCCC'00000009, 9, 9};
    ASSERT_EQ(DLL(ORVANE_GetEventSendConfig2)(reinterpret_cast<EventSetupConfig*>(stored), 32), kSuccess);
    EXPECT_THAT(stored, testing::ElementsAre(record[0], 0xCCCCCCCC'00000077, record[2], record[3]));
}

TEST_F(DynamicConfig, AFilterThatTakesParametersIsPublishedOnlyWhileItHasThem)
{
    Start();
    ASSERT_EQ(SetFilters(32, 3), kSuccess);
    ASSERT_EQ(SetFilters(33, 1), kSuccess);
    EXPECT_EQ(Published().SpecialFilter(32), 2u);
    EXPECT_EQ(StoredFilters(32), 3u);
    EXPECT_TRUE(Logged("D [UnregisterUselessDcFilter]: Unregister event 32 Filter 0x1 (Ori: 0x3 -> New: 0x2) since"));

    ASSERT_EQ(SendSet({kDevices, kRanges}), kSuccess);
    ASSERT_EQ(SetFilters(5, 1), kSuccess);
    EXPECT_EQ(Published().events, nullopt) << "they are held back until they are completed";
    EXPECT_EQ(Complete(kOwner + 1), kNotRegistered);

    ASSERT_EQ(Complete(), kSuccess);
    EXPECT_EQ(Published().events, DcEvents({kDevices, kRanges}));
    EXPECT_EQ(Published().SpecialFilter(32), 3u);
    EXPECT_EQ(Published().SpecialFilter(33), 1u);
    EXPECT_EQ(Complete(), kNotRegistered);

    ASSERT_EQ(SetFilters(33, 2), kSuccess);
    EXPECT_EQ(Published().events, DcEvents({kDevices}));
    EXPECT_TRUE(Logged("There is no filter registered under Event 33,"));
    ASSERT_EQ(SetFilters(33, 1), kSuccess);
    EXPECT_EQ(Published().SpecialFilter(33), 0u) << "switching it off discarded them";
}

TEST_F(DynamicConfig, LaterParametersReplaceThoseOfTheirOwnFilterOnly)
{
    const DcEvent many = OpenDeviceEvent(Strings(2000, "a string of which there are several pages"));

    StartWithBothFilters();
    ASSERT_EQ(SendSet({kDevices, kRanges}), kSuccess);
    ASSERT_EQ(Complete(), kSuccess);

    ASSERT_EQ(SendSet({OpenDeviceEvent(Strings{"first"})}), kSuccess);
    ASSERT_EQ(SendSet({OpenDeviceEvent(Strings{"second"}), many}), kSuccess);
    ASSERT_EQ(Complete(), kSuccess);
    EXPECT_EQ(Published().events, DcEvents({many, kRanges}));
}

TEST_F(DynamicConfig, EmptyListsAndNamesAreLeftOutOfThePublishedDocumentButZerosAreNot)
{
    StartWithBothFilters();
    const std::pair<DcEvents, DcEvents> cases[] = {
        {{OpenDeviceEvent(Strings{}), ReadMemoryEvent(Ranges{})}, {OpenDeviceEvent(nullopt), ReadMemoryEvent(nullopt)}},
        {{OpenDeviceEvent(nullopt), ReadMemoryEvent(Ranges{{"", nullopt, 5}})},
         {OpenDeviceEvent(nullopt), ReadMemoryEvent(Ranges{{nullopt, 0, 5}})}},
    };
    for (const auto& [given, published] : cases) {
        ASSERT_EQ(SendSet(given), kSuccess);
        ASSERT_EQ(Complete(), kSuccess);
        EXPECT_EQ(Published().events, published);
    }

    EXPECT_EQ(SendSet(DcEvents{}), kSuccess);
    EXPECT_EQ(SendSet({DcEvent{32, std::vector<DcFilter>{}}}), kSuccess);
    EXPECT_EQ(Complete(), kNotRegistered) << "neither stored anything";
}

TEST_F(DynamicConfig, ADocumentWithOneFaultIsRefusedWhole)
{
    const auto after = [](const DcEvent& faulty) { return WriteDcSet(kOwner, DcEvents{kRanges, faulty}); };
    const struct {
        Bytes document;
        uint32_t status;
        const char* line;
    } cases[] = {
        {{}, kMalformed, "can not verify"},
        {WriteDcSet(nullopt, DcEvents{kRanges}), kMalformed, "ParseDcSet can not find the ModuleID field\n"},
        {WriteDcSet(kOwner, nullopt), kMalformed, "ParseDcSet can not find the Events field\n"},
        {after({nullopt, kDevices.filters}), kMalformed, "ParseDcEvent can not find the EventID field\n"},
        {after({32, nullopt}), kMalformed, "ParseDcEvent can not find the Filters field\n"},
        {after(EventWith(32, {nullopt, nullopt})), kMalformed, "ParseDcFilter can not find the SpecialFilter field\n"},
        {after(EventWith(32, {1, nullopt})), kMalformed, "ParseDcFilter can not find the DynamicConfig_type field\n"},
        {after(EventWith(32, {.bit = 1, .type = 1, .hasConfig = false})), kMalformed, "the DynamicConfig field\n"},
        {after(EventWith(0, {1, 1})), kNormal, "Module 10004 attempts to set dynamic config for a normal event 0\n"},
        {after({0xFFFFFFFF, std::vector<DcFilter>{}}), kNormal, "for a normal event -1\n"},
        {after(EventWith(33, {3, 2})), kNormal, "for a normal filter: event 33 filter 3\n"},
        {after(EventWith(33, {0, 2})), kNormal, "for a normal filter: event 33 filter 0\n"},
        {WriteDcSet(10003, DcEvents{kDevices}), kNoPermission, "Module 10003 doesn't have permission to set dynamic"},
        {WriteDcSet(kOwner + (1ull << 32), DcEvents{kRanges}), kNoPermission, "config to event 33 filter 1\n"},
        {after(EventWith(32, {1, 2})), kNotRegistered, "to event 32 filter 1 which is not yet be registered\n"},
        {after(EventWith(33, {1, 1})), kWrongType, "filter 0x1, but the setup type 1 is not expected type 2\n"},
        {after(EventWith(33, {1, 0})), kWrongType, "setup type 0 is not"},
        {after(EventWith(33, {1, 200})), kWrongType, "setup type 200 is not"},
        {after(ReadMemoryEvent(nullopt)), kBadParameter, "get empty MemRangeInfoList\n"},
        {after(ReadMemoryEvent(Ranges{{"", 1, 2}, {"", 10, 10}})), kBadParameter, "StartAddr:0xA >= EndAddr:0xA\n"},
        {after(ReadMemoryEvent(Ranges{{"", 1ull << 63, 1}})), kBadParameter, "StartAddr:0x8000000000000000 >="},
        {after(ReadMemoryEvent(Ranges{{"", 0, nullopt}})), kBadParameter, "the parameter(s) is/are not valid\n"},
    };

    Start();
    EXPECT_EQ(SendSet({kRanges}), kNotRegistered);
    EXPECT_TRUE(Logged("E [CheckDynamicConfig]: [CheckDynamicConfig] EventRegBuilder not yet ready\n"));

    ASSERT_EQ(SetFilters(33, 1), kSuccess);
    for (const auto& [document, status, line] : cases) {
        ClearLog();
        EXPECT_EQ(SendSet(document), status) << line;
        EXPECT_THAT(LogText(), HasSubstr(line));
        EXPECT_EQ(Complete(), kNotRegistered) << line;
    }
}

TEST_F(DynamicConfig, AnInputThatCannotBeReadIsAnsweredAndNotFollowed)
{
    StartWithBothFilters();
    const auto execute = [](uint32_t command, void* input, uint64_t size) {
        return DLL(ORVANE_ExecuteCommand)(command, input, size, nullptr, nullptr);
    };
    const Bytes good = WriteDcSet(kOwner, DcEvents{kDevices});

    EXPECT_EQ(execute(7, nullptr, 64), kException);
    EXPECT_EQ(execute(7, m_fenced.Place(good), good.size() + 1), kException);
    EXPECT_EQ(execute(7, m_fenced.Place(good), good.size() + (1ull << 32)), kMalformed);
    EXPECT_EQ(execute(8, nullptr, 8), kException);
    EXPECT_EQ(execute(8, m_fenced.Place(&kOwner, 4), 4), kException);
    EXPECT_EQ(Complete(), kNotRegistered);

    Bytes misaligned = good;
    misaligned.push_back(0);
    EXPECT_EQ(SendSet(misaligned), kSuccess);
}

TEST_F(DynamicConfig, EachInstancePublishesItsOwnDocumentAndOnlyTwoMayGiveParameters)
{
    Load();
    EXPECT_EQ(SendSet({kDevices}), kNoPermission) << "there is no instance before the first initialisation";

    Start(kInstance2);
    ASSERT_EQ(SetFilters(32, 3), kSuccess);
    EXPECT_EQ(SendSet({kDevices}), kNoPermission);
    EXPECT_EQ(Complete(), kNoPermission);
    sim::HookModule hook2(2);
    EXPECT_EQ(ReadPublished(hook2).SpecialFilter(32), 2u);
    ASSERT_EQ(DLL(ORVANE_DeInitialize)(), kSuccess);

    Start(kInstance1);
    ASSERT_EQ(SetFilters(32, 1), kSuccess);
    EXPECT_EQ(SendSet({kDevices}), kSuccess);
    EXPECT_EQ(Complete(), kSuccess);
    sim::HookModule hook1(1);
    EXPECT_EQ(ReadPublished(hook1).events, DcEvents({kDevices}));
    EXPECT_THAT(m_hookModule.ReadDocument(), IsEmpty());
}

TEST_F(DynamicConfig, DeInitializationForgetsTheWordsAndKeepsTheParameters)
{
    StartWithBothFilters();
    ASSERT_EQ(SendSet({kDevices}), kSuccess);
    ASSERT_EQ(DLL(ORVANE_DeInitialize)(), kSuccess);
    EXPECT_THAT(m_hookModule.ReadDocument(), IsEmpty());

    EXPECT_EQ(Complete(), kNotRegistered);
    EXPECT_TRUE(Logged("E [BuildEvent2Config]: Not yet register any event\n"));

    Start();
    EXPECT_EQ(StoredFilters(33), 0u);
    ASSERT_EQ(SetFilters(32, 1), kSuccess);
    EXPECT_EQ(Published().events, DcEvents({kDevices}));
}

TEST_F(DynamicConfig, AFailedPublicationIsReportedAndTheNextOneCatchesUp)
{
    StartWithBothFilters();
    ASSERT_EQ(SendSet({kDevices}), kSuccess);
    const Bytes before = m_hookModule.ReadDocument();
    {
        const SIM_REDIRECT(MapViewOfFile) noView(Module(), [](auto...) -> void* { return nullptr; });
        EXPECT_EQ(SetFilters(5, 1), kFailed);
        EXPECT_EQ(Complete(), kFailed);
    }
    EXPECT_EQ(m_hookModule.ReadDocument(), before);

    ASSERT_EQ(SetFilters(5, 1), kSuccess);
    EXPECT_EQ(Published().SpecialFilter(5), 1u);
    EXPECT_EQ(Published().events, DcEvents({kDevices}));
}

TEST_F(DynamicConfig, AFailedAllocationIsNeverTakenForSuccess)
{
    LogOnlyErrors();
    Start();

    size_t which = 0;
    for (bool anyFailed = true; anyFailed;) {
        SCOPED_TRACE(++which);
        ASSERT_EQ(SetFilters(32, 0), kSuccess);
        ASSERT_EQ(SetFilters(33, 0), kSuccess);

        Heap().FailAllocation(which);
        const uint32_t statuses[] = {SetFilters(32, 1), SetFilters(33, 1), SendSet({kDevices, kRanges}), Complete()};
        anyFailed = !Heap().IsFailurePending();
        Heap().FailAllocation(0);

        const uint32_t* failure = std::ranges::find_if(statuses, [](uint32_t status) { return status != kSuccess; });
        if (failure == std::end(statuses)) {
            EXPECT_EQ(Published().events, DcEvents({kDevices, kRanges}));
        } else {
            EXPECT_THAT(*failure, AnyOf(kNoMemory, kException, kFailed));
        }
    }
    EXPECT_GT(which, 20u);
}

TEST_F(DynamicConfig, OnlyTheDocumentsBufferIsReportedAsNotMade)
{
    LogOnlyErrors();
    StartWithBothFilters();
    ASSERT_EQ(SendSet({kDevices, kRanges}), kSuccess);
    ASSERT_EQ(Complete(), kSuccess);
    ClearLog();

    // For each allocation of a publication: R when its failure was reported as the buffer's, M when it was not.
    std::string outcomes;
    for (size_t which = 1;; ++which) {
        Heap().FailAllocation(which);
        const uint32_t status = SetFilters(5, 1);
        const bool failed = !Heap().IsFailurePending();
        Heap().FailAllocation(0);
        if (!failed) {
            break;
        }
        const bool reported = Logged("E [BuildEvent2Config]: Create config buffer fail\n");
        outcomes += reported ? 'R' : status == kNoMemory ? 'M' : '?';
        ClearLog();
    }
    // The buffer is made, and grown to hold the setup entries, before the parameters are packed into it.
    EXPECT_THAT(outcomes, testing::MatchesRegex("R+M+"));
}

void Damage(Bytes& document, std::mt19937& random)
{
    const auto below = [&](size_t bound) { return static_cast<uint32_t>(random() % bound); };
    const auto size = static_cast<uint32_t>(document.size());
    const uint32_t at = below(size);
    const uint32_t telling[] = {0, 1, 4, size - at, size - at - 4, size, 0x7FFFFFFF, 0x80000000, 0 - at, 0xFFFFFFFF};

    switch (below(5)) {
    case 0:
        document[at] ^= 1 << below(8);
        break;
    case 1:
        sim::Poke(document, at & ~3u, telling[below(std::size(telling))]);
        break;
    case 2:
        sim::Poke(document, at & ~3u, below(size));
        break;
    case 3:
        sim::Poke(document, at & ~1u, static_cast<uint16_t>(below(size)));
        break;
    default:
        document.resize(at + 1);
    }
}

// The library works on a copy, so that is laid against a fence too, as closely as its alignment allows. A read beyond
// either fence would be answered with kException.
TEST_F(DynamicConfig, DamagedDocumentsAreNeverReadBeyondTheirEndAndAGoodOneIsServedAfterThem)
{
    constexpr int kDocuments = 40'000;

    SetDword(kSettingsKey, L"DebugLogFlags", 10);
    StartWithBothFilters();

    const Bytes seeds[] = {WriteDcSet(kOwner, DcEvents{kDevices}), WriteDcSet(kOwner, DcEvents{kRanges}),
                           WriteDcSet(kOwner, DcEvents{kRanges, kDevices, OpenDeviceEvent(Strings{})})};
    std::map<uint32_t, int> answers;
    {
        FencedBuffer copy(4096);
        void* lent = nullptr;
        size_t expectedSize = 0;
        int fencedCopies = 0;
        const SIM_REDIRECT(calloc) allocate(Module(), [&](size_t count, size_t size) {
            if (count * size != expectedSize) {
                return allocate.Next(count, size);
            }
            ++fencedCopies;
            return lent = copy.Place(Bytes((std::exchange(expectedSize, 0) + 7) & ~7));
        });
        const SIM_REDIRECT(free) release(Module(), [&](void* block) { release.Next(block == lent ? nullptr : block); });

        std::mt19937 random(20240611);
        for (int i = 0; i < kDocuments; ++i) {
            Bytes document = seeds[i % std::size(seeds)];
            for (auto hits = 1 + random() % 3; hits != 0; --hits) {
                Damage(document, random);
            }
            expectedSize = document.size();
            const uint32_t status = SendSet(document);
            ++answers[status];
            ASSERT_THAT(status, AnyOf(kSuccess, kMalformed, kNoPermission, kNormal, kWrongType, kBadParameter)) << i;

            // What was accepted must also be fit to publish.
            if (status == kSuccess && answers[status] % 64 == 0) {
                ASSERT_THAT(Complete(), AnyOf(kSuccess, kNotRegistered)) << i;
            }
        }
        EXPECT_EQ(fencedCopies, kDocuments);
    }
    EXPECT_EQ(answers.size(), 6u) << "the damage must reach every check";

    ASSERT_EQ(SendSet({kDevices, kRanges}), kSuccess);
    ASSERT_EQ(Complete(), kSuccess);
    EXPECT_EQ(Published().events, DcEvents({kDevices, kRanges}));
}

} // namespace
} // namespace orvane::test
