#include "tests/support/driver_test.h"

#include <tlhelp32.h>

namespace orvane::test {
namespace {

using sim::Peek;
using testing::ElementsAre;
using testing::Pair;

constexpr uint32_t kEventSwitch = 0x1221A001;
constexpr uint32_t kBuffering = 0x1221A008;

class ExecutionTest : public DriverTest {
protected:
    void Initialize()
    {
        Attach();
        ASSERT_EQ(DLL(ORVANE_InitializeEx)(kKernelModeOnly), 0x20000000u);
        Driver().device.ForgetRequests();
    }

    // The switch records since the last call, each with its value.
    std::vector<std::pair<uint32_t, uint32_t>> TakeSwitches()
    {
        std::vector<std::pair<uint32_t, uint32_t>> switches;
        for (const auto& config : Driver().device.Configs()) {
            if (config.id == kEventSwitch || config.id == kBuffering) {
                switches.emplace_back(config.id, Peek<uint32_t>(config.data, 0));
            }
        }
        Driver().device.ForgetRequests();
        return switches;
    }
};

TEST_F(ExecutionTest, TellsTheDriverWhatToReportBeforeSwitchingItOn)
{
    // Longer than any first guess at its size, and stored without a NUL.
    const std::wstring longKey(700, L'k');
    const std::wstring list = L";HKLM\\A;;" + longKey;
    SetValue(kSettingsKey, L"PostQueryValueKeyInclusionList", REG_BINARY, list.data(), list.size() * 2);
    Initialize();

    // A system with two browser brokers and no local security authority.
    SIM_REDIRECT(Process32NextW)
    next(Module(), [left = 2](HANDLE, PROCESSENTRY32W* entry) mutable {
        wcscpy_s(entry->szExeFile, L"Browser_Broker.exe");
        entry->th32ProcessID = 100 + left;
        return std::exchange(left, (left + 2) % 3) != 0;
    });
    ASSERT_EQ(DLL(ORVANE_StartExecute)(), 0x20000000u);

    ASSERT_THAT(Driver().device.ConfigIds(), ElementsAre(0x12260009, 0x12260009, 0x1221A00A, 0x1221A009, kEventSwitch));
    const auto configs = Driver().device.Configs();
    sim::Bytes entry;
    sim::Poke(entry, 0, std::array<uint32_t, 3>{26, 1, 6});
    sim::Poke(entry, 12, L"HKLM\\A");
    EXPECT_EQ(configs[0].data, entry);
    EXPECT_EQ(Peek<uint32_t>(configs[1].data, 8), longKey.size());
    EXPECT_EQ(Peek<uint32_t>(configs[2].data, 8), 0u);
    EXPECT_EQ(configs[3].pointedData, sim::CopyOf(std::array<uint64_t, 2>{102, 101}.data(), 16));
    EXPECT_EQ(configs[4].context, sim::ControlDevice::kContextValue);
}

TEST_F(ExecutionTest, ExecutionAndBufferingExcludeEachOther)
{
    Initialize();
    EXPECT_EQ(DLL(ORVANE_StopEventBuffering)(), 0xE000000Au);
    EXPECT_EQ(DLL(ORVANE_StopExecute)(), 0x20000000u);
    EXPECT_THAT(TakeSwitches(), testing::IsEmpty());

    EXPECT_EQ(DLL(ORVANE_StartEventBuffering)(), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_StartExecute)(), 0xE000000Au);
    EXPECT_EQ(DLL(ORVANE_StopEventBuffering)(), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_StartExecute)(), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_StartEventBuffering)(), 0xE000000Au);
    EXPECT_THAT(Driver().device.ConfigIds(), testing::Not(testing::Contains(0x1221A009)));
    EXPECT_EQ(DLL(ORVANE_StopExecute)(), 0x20000000u);
    EXPECT_THAT(TakeSwitches(),
                ElementsAre(Pair(kBuffering, 1), Pair(kBuffering, 0), Pair(kEventSwitch, 1), Pair(kEventSwitch, 0)));

    DLL(ORVANE_StartEventBuffering)();
    DLL(ORVANE_DeInitialize)();
    EXPECT_THAT(TakeSwitches(), ElementsAre(Pair(kBuffering, 1), Pair(kBuffering, 0)));
}

TEST_F(ExecutionTest, AStopAfterAFailedStartStillSwitchesTheDriverOff)
{
    Initialize();
    Driver().device.Answer(sim::ioctl::kSetConfig, 0xC00000BB);

    EXPECT_EQ(DLL(ORVANE_StartExecute)(), 0xC00000BBu);
    EXPECT_EQ(DLL(ORVANE_StopExecute)(), 0xC00000BBu);
    EXPECT_THAT(TakeSwitches(), ElementsAre(Pair(kEventSwitch, 1), Pair(kEventSwitch, 0)));
}

TEST_F(ExecutionTest, NeedsAnInitializedLibrary)
{
    Attach();
    EXPECT_EQ(DLL(ORVANE_StartExecute)(), 0xE0000002u);
    EXPECT_EQ(DLL(ORVANE_StopExecute)(), 0xE0000002u);
    EXPECT_TRUE(Logged("E [ORVANE_StartExecute( )]: Orvane is not initialized!"));

    // Without the kernel-mode part there is nothing to buffer.
    EXPECT_EQ(DLL(ORVANE_StartEventBuffering)(), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_StopEventBuffering)(), 0x20000000u);
}

} // namespace
} // namespace orvane::test
