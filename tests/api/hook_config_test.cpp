#include "api/hook_config.h"

#include "foundation/state.h"
#include "sim/hook_module/hook_module.h"
#include "sim/hook_module/names.h"
#include "sim/worker.h"
#include "tests/support/captured_log.h"
#include "tests/support/driver_test.h"
#include "tests/support/sealed_files.h"

#include <set>

namespace orvane::test {
namespace {

using sim::Bytes;
using sim::HookSignals;
using sim::Peek;
using sim::Poke;
using testing::Contains;
using testing::HasSubstr;

template <size_t Count>
using Words = std::array<uint32_t, Count>;

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr size_t kInstanceWords = 5424;
constexpr size_t kBufferSize = 5464;

constexpr size_t SendWordOf(uint32_t eventType)
{
    return 40 + 16 * eventType + 4;
}

// A named section as some other process holds it, or has made it.
class ForeignSection {
public:
    explicit ForeignSection(const std::wstring& name, DWORD size = 4096, DWORD flags = SEC_COMMIT)
        : m_section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | flags, 0, size, name.c_str())),
          m_view(MapViewOfFile(m_section.Get(), FILE_MAP_WRITE, 0, 0, 0))
    {}

    [[nodiscard]] std::atomic_ref<uint32_t> operator[](size_t offset) const
    {
        return std::atomic_ref(static_cast<uint32_t*>(m_view.Get())[offset / 4]);
    }

private:
    UniqueHandle m_section;
    UniqueView m_view;
};

// Another client: a copy of the DLL under another name shares nothing with the first but the named objects.
class OtherClient {
public:
    OtherClient(const std::filesystem::path& dll, const std::filesystem::path& copy, uint32_t flags)
    {
        std::filesystem::copy_file(dll, copy, std::filesystem::copy_options::skip_existing);
        m_module.Reset(LoadLibraryW(copy.c_str()));
        decltype(&ORVANE_InitializeEx) initialize = nullptr;
        BindFunction(m_module.Get(), "ORVANE_InitializeEx", initialize);
        BindFunction(m_module.Get(), "ORVANE_SetEventSendConfig", setMode);
        BindFunction(m_module.Get(), "ORVANE_ExecuteCommand", execute);
        EXPECT_EQ(initialize(flags), QNCE_SUCCESS);
    }

    decltype(&ORVANE_SetEventSendConfig) setMode = nullptr;
    decltype(&ORVANE_ExecuteCommand) execute = nullptr;

private:
    UniqueModule m_module;
};

ORVANE_STATUS SetMode(uint32_t eventType, uint32_t mode, decltype(&ORVANE_SetEventSendConfig) set = nullptr)
{
    const EventSendConfigRecord record = {eventType, mode};
    return (set ? set : DLL(ORVANE_SetEventSendConfig))(&record);
}

ORVANE_STATUS SetInstanceWord(uintptr_t value, decltype(&ORVANE_ExecuteCommand) execute = nullptr)
{
    return (execute ? execute : DLL(ORVANE_ExecuteCommand))(5, reinterpret_cast<void*>(value), 0, nullptr, nullptr);
}

class HookConfigTest : public DriverTest {
protected:
    void Initialize(uint32_t flags = kUserModeOnly)
    {
        if (!Module()) {
            Attach();
        }
        ASSERT_EQ(DLL(ORVANE_InitializeEx)(flags), QNCE_SUCCESS);
    }

    OtherClient StartOtherClient(uint32_t flags)
    {
        return {ShippingDll(), Scratch() / (L"client" + std::to_wstring(flags) + L".dll"), flags};
    }
};

TEST_F(HookConfigTest, ASecondProcessFindsBothSectionsFilled)
{
    Attach();
    const SealedFiles files(Module(), Scratch());
    const Bytes exclusions = files.WriteExclusionFile(Bytes(4088, 0xAB));
    Initialize();
    sim::HookModule hook;

    const Bytes config = hook.ReadConfig();
    EXPECT_EQ(Peek<Words<10>>(config, 0), (Words<10>{0, 4, 12, 32, 5416, 5456, 5472, 0, 5376, 8}));
    EXPECT_EQ(Peek<Words<16>>(config, 5416), (Words<16>{32, 8, 30, 30, 30, 30, 30, 30, 30, 30, 4, 8, 512, 0, 4096, 8}));
    EXPECT_EQ(sim::CopyOf(&config.at(5480), 4096), exclusions);

    std::map<std::pair<uint32_t, uint32_t>, std::set<uint32_t>> typesByFlags;
    for (uint32_t type = 0; type < 336; ++type) {
        const auto [rowType, sendWord, flagA, flagB] = Peek<Words<4>>(config, 40 + 16 * type);
        EXPECT_EQ(rowType, type);
        EXPECT_EQ(sendWord, type == 288 ? 1u : 0u);
        typesByFlags[{flagA, flagB}].insert(type);
    }
    EXPECT_EQ((typesByFlags[{1, 0}]), (std::set<uint32_t>{2, 3, 16, 26, 54, 115, 323}));
    EXPECT_EQ((typesByFlags[{0, 1}]), (std::set<uint32_t>{83, 85, 87, 89, 91, 93}));
    EXPECT_EQ((typesByFlags[{0, 0}].size()), 64u);
    EXPECT_EQ((typesByFlags[{1, 1}].size()), 259u);

    Bytes config2(4096);
    Poke(config2, 0, 2);
    for (uint32_t entry = 0; entry < 10; ++entry) {
        Poke(config2, 4 + 24 * entry, Words<2>{entry, kNone});
    }
    EXPECT_EQ(hook.ReadConfig2(), config2);

    DLL(ORVANE_DeInitialize)();
    EXPECT_EQ(hook.ReadConfig(), Bytes());
    EXPECT_EQ(hook.ReadConfig2(), Bytes());
}

TEST_F(HookConfigTest, TheSharedBufferSizeHasADefaultAndALimit)
{
    sim::HookModule hook;
    for (const auto& [setting, size] : {std::pair{0u, 512u}, {300, 300}, {20000, 16384}, {0x80000000, 16384}}) {
        SetDword(kSettingsKey, L"SBBufferSize", setting);
        Initialize();
        EXPECT_EQ(Peek<uint32_t>(hook.ReadConfig(), kBufferSize), size);
        DLL(ORVANE_DeInitialize)();
    }
}

TEST_F(HookConfigTest, ExecutionSwitchesOnlyThisInstancesHookModules)
{
    const OtherClient other = StartOtherClient(kUserModeOnly);
    Initialize(0x20002);
    sim::HookModule ours(2);
    const auto expect = [&](uint32_t state, HookSignals signals) {
        EXPECT_EQ(Peek<uint32_t>(ours.ReadConfig(), 0), state);
        EXPECT_EQ(ours.ReadSignals(), signals);
    };

    EXPECT_EQ(DLL(ORVANE_StopExecute)(), QNCE_SUCCESS);
    EXPECT_TRUE(Logged("[_ORVANE_StopExecuteUM()]: UM is not StartExecuted!"));
    expect(0, {});
    EXPECT_EQ(DLL(ORVANE_StartExecute)(), QNCE_SUCCESS);
    expect(2, {.start = true});
    EXPECT_EQ(sim::HookModule(0).ReadSignals(), HookSignals{});
    EXPECT_EQ(DLL(ORVANE_StopExecute)(), QNCE_SUCCESS);
    expect(3, {.stop = true});
    EXPECT_EQ(DLL(ORVANE_StartExecute)(), QNCE_SUCCESS);
    expect(2, {.start = true});

    const UniqueHandle stopEvent(OpenEventW(SYNCHRONIZE, FALSE, sim::StopEventName(2).c_str()));
    DLL(ORVANE_DeInitialize)();
    expect(3, {.stop = true});
}

TEST_F(HookConfigTest, InstancesShareTheSectionAndEachCleansUpOnlyItsOwn)
{
    Attach();
    EXPECT_EQ(SetInstanceWord(7), QNCE_ERROR_FAILED);
    Start(kUserModeOnly);
    const ForeignSection config(sim::ConfigSectionName());
    EXPECT_EQ(SetMode(3, 1), QNCE_SUCCESS);
    EXPECT_EQ(SetInstanceWord(0x500000007), QNCE_SUCCESS);
    SetDword(kSettingsKey, L"SBBufferSize", 300);

    const OtherClient second = StartOtherClient(0x40002);
    EXPECT_EQ(config[0], 0u);
    EXPECT_EQ(config[kBufferSize], 512u);
    EXPECT_EQ(SetMode(3, 2, second.setMode), QNCE_SUCCESS);
    EXPECT_EQ(SetInstanceWord(8, second.execute), QNCE_SUCCESS);
    {
        const OtherClient third = StartOtherClient(0x20002);
        EXPECT_EQ(SetMode(3, 1, third.setMode), QNCE_SUCCESS);
        EXPECT_EQ(SetInstanceWord(9, third.execute), QNCE_SUCCESS);
        EXPECT_EQ(config[SendWordOf(3)], 0x211u);
        EXPECT_EQ(Peek<Words<4>>(sim::HookModule().ReadConfig(), kInstanceWords), (Words<4>{7, 8, 9, 30}));
    }
    EXPECT_EQ(config[SendWordOf(3)], 0x201u);

    DLL(ORVANE_DeInitialize)();
    EXPECT_EQ(config[SendWordOf(3)], 0x200u);
    EXPECT_EQ(Peek<Words<4>>(sim::HookModule().ReadConfig(), kInstanceWords), (Words<4>{30, 8, 30, 30}));
    EXPECT_EQ(SetMode(3, 0, second.setMode), QNCE_SUCCESS);
    EXPECT_EQ(config[SendWordOf(3)], 0u);
}

TEST_F(HookConfigTest, TwoInstancesChangingOneRowLoseNothing)
{
    LogOnlyErrors();
    const OtherClient other = StartOtherClient(0x40002);
    Start(kUserModeOnly);
    const ForeignSection config(sim::ConfigSectionName());

    const auto hammer = [&](decltype(&ORVANE_SetEventSendConfig) set, uint32_t shift) {
        size_t lost = 0;
        for (uint32_t round = 0; round < 300'000; ++round) {
            SetMode(3, round % 3, set);
            lost += (config[SendWordOf(3)] >> shift & 0xF) != round % 3;
        }
        EXPECT_EQ(lost, 0u);
    };
    {
        const sim::Worker thread([&] { hammer(other.setMode, 8); });
        hammer(DLL(ORVANE_SetEventSendConfig), 0);
    }
    EXPECT_EQ(config[0], 2u);
}

TEST_F(HookConfigTest, AChangeRestoresNoStateThatHasBeenOvertaken)
{
    // The first change asks for the system's version while the state word is marked.
    for (const auto& [found, meanwhile] : {std::pair{1u, 2u}, {3, 2}}) {
        Initialize();
        const ForeignSection config(sim::ConfigSectionName());
        config[0] = found;
        const SIM_REDIRECT(VerifyVersionInfoW) verify(Module(), [&](auto...) {
            EXPECT_EQ(config[0].exchange(meanwhile), 1u);
            return TRUE;
        });

        // It has been told that this is Windows 5.1, where the one event type cannot be changed.
        EXPECT_EQ(SetMode(109, 1), QNCE_SUCCESS);
        EXPECT_EQ(config[0], meanwhile);
        EXPECT_EQ(config[SendWordOf(109)], 0u);
        EXPECT_EQ(SetMode(336, 1), QNCE_ERROR_FAILED);
        EXPECT_EQ(config[0], meanwhile);
        Unload();
    }
}

TEST_F(HookConfigTest, ObjectsThatAreThereAlreadyAndUnfitFailTheStart)
{
    Attach();
    const auto expectFailure = [&](ORVANE_STATUS status, const char* logged) {
        ClearLog();
        EXPECT_EQ(DLL(ORVANE_InitializeEx)(kUserModeOnly), status);
        EXPECT_THAT(LogText(), HasSubstr(logged));
        EXPECT_FALSE(sim::HookSender().Connect());
    };
    {
        const ForeignSection tooSmall(sim::ConfigSectionName(), 8192);
        expectFailure(QNCE_ERROR_UMH_CFG_MAP_VIEW, "map failed");
        EXPECT_EQ(tooSmall[4], 0u);
    }
    {
        const ForeignSection withoutPages(sim::Config2SectionName(), 4096, SEC_RESERVE);
        expectFailure(QNCE_ERROR_UMH_CFG_MAP_VIEW, "map failed");
    }
    {
        const UniqueHandle otherKind(CreateMutexW(nullptr, FALSE, sim::ConfigSectionName().c_str()));
        expectFailure(QNCE_ERROR_UMH_CFG_CREATE_MAPPING, "Create file map failed 6");
    }
    {
        const UniqueHandle otherKind(CreateMutexW(nullptr, FALSE, sim::StopEventName(0).c_str()));
        expectFailure(QNCE_ERROR_UMH_CFG_EVENT, "Create stop event failed 6");
    }
    Initialize();
}

TEST_F(HookConfigTest, AnOpenerWaitsFiveSecondsForTheSecondSection)
{
    Attach();
    const ForeignSection config2(sim::Config2SectionName());
    config2[0] = 1;
    std::atomic<ULONGLONG> now = 0;
    ULONGLONG readyAt = 6000;
    const SIM_REDIRECT(GetTickCount64) clock(Module(), [&] { return now.load(); });
    const SIM_REDIRECT(Sleep) sleep(Module(), [&](DWORD ms) { config2[0] = (now += ms) < readyAt ? 1 : 2; });

    EXPECT_EQ(DLL(ORVANE_InitializeEx)(kUserModeOnly), QNCE_ERROR_UMH_CFG_MAP_VIEW);
    EXPECT_EQ(now, 5000u);
    Initialize();
    EXPECT_EQ(now, readyAt);
    DLL(ORVANE_DeInitialize)();
}

class HookDocumentTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SetInstanceIndex(0);
        ASSERT_EQ(UMH_EvtCfgMonInit(), QNCE_SUCCESS);
    }
    void TearDown() override { UMH_EvtCfgMonDeInit(); }

    Words<6> Entry(uint32_t number) { return Peek<Words<6>>(m_hook.ReadConfig2(), 4 + 24 * number); }

    static bool BufferExists(uint32_t length, uint32_t entry, uint32_t buffer)
    {
        const std::wstring name = sim::Config2BufferName(length, entry, buffer);
        return static_cast<bool>(UniqueHandle(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str())));
    }

    sim::HookModule m_hook;
};

TEST_F(HookDocumentTest, DocumentsTakeTurnsInTwoBuffersOfWholePages)
{
    const std::pair<Bytes, Words<6>> steps[] = {
        {Bytes(4095, 1), {0, 0, 4096, 4095, 0, 0}},
        {Bytes(4097, 2), {0, 1, 4096, 4095, 8192, 4097}},
        {Bytes(4096, 3), {0, 0, 4096, 4096, 8192, 4097}},
    };
    for (const auto& [document, entry] : steps) {
        ASSERT_TRUE(UpdateShareMemoryConfig2(0, document));
        EXPECT_EQ(Entry(0), entry);
        EXPECT_EQ(m_hook.ReadDocument(), document);
    }
    EXPECT_FALSE(BufferExists(4097, 0, 1));

    ASSERT_TRUE(UpdateShareMemoryConfig2(2, Bytes(10)));
    EXPECT_TRUE(BufferExists(10, 2, 0));
    EXPECT_TRUE(_DeinitShareMemoryConfig2(2));
    EXPECT_EQ(Entry(2)[1], kNone);
    EXPECT_FALSE(BufferExists(10, 2, 0));
    EXPECT_EQ(m_hook.ReadDocument(), Bytes(4096, 3));
}

TEST_F(HookDocumentTest, AFailedUpdateLeavesTheOldDocument)
{
    const Bytes old(10, 1);
    ASSERT_TRUE(UpdateShareMemoryConfig2(0, old));
    CapturedLog log;
    const auto expectFailure = [&](uint32_t entry, const std::string& text) {
        EXPECT_FALSE(UpdateShareMemoryConfig2(entry, Bytes(5000, 2)));
        EXPECT_THAT(log.Take(), Contains("20 [UpdateShareMemoryConfig2]: " + text + "\n"));
    };

    expectFailure(10, "Config ID out of range: 10");
    const ForeignSection tooSmall(sim::Config2BufferName(5000, 0, 1), 4096);
    expectFailure(0, "Create config2 sharememory fail: 0xe0000030");
    EXPECT_EQ(m_hook.ReadDocument(), old);

    const ForeignSection config2(sim::Config2SectionName());
    config2[8] = 2;
    expectFailure(0, "Unknown Config index: 2");
    UMH_EvtCfgMonDeInit();
    expectFailure(0, "ShareMemoryConfig2 not init");
}

} // namespace
} // namespace orvane::test
