#include "driveraccess/watchdog.h"

#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

constexpr uint32_t kDefaultConfig = 0x8000000A;

using WatchdogTest = SandboxTest;

TEST_F(WatchdogTest, RunsOnceUntilStoppedAndThenTellsTheDriverItIsOff)
{
    const UniqueHandle device(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(StartWatchdogTick(nullptr));
    EXPECT_FALSE(StartWatchdogTick(INVALID_HANDLE_VALUE));

    ASSERT_TRUE(StartWatchdogTick(device.Get()));
    const HANDLE tick = GetWatchdogTickEvent();
    ASSERT_NE(tick, INVALID_HANDLE_VALUE);

    // A second start neither reads the setting again nor makes another thread.
    SetDword(kSettingsKey, L"WDC", 0x0000000A);
    EXPECT_TRUE(StartWatchdogTick(device.Get()));
    EXPECT_EQ(GetWatchdogTickEvent(), tick);
    EXPECT_EQ(GetWatchdogConfig(), kDefaultConfig);

    StopWatchdogTick();
    EXPECT_EQ(GetWatchdogTickEvent(), INVALID_HANDLE_VALUE);

    // Switched off, the word read still goes to the driver, until the stop.
    EXPECT_FALSE(StartWatchdogTick(device.Get()));
    EXPECT_EQ(GetWatchdogConfig(), 0x0000000Au);
    EXPECT_EQ(GetWatchdogTickEvent(), INVALID_HANDLE_VALUE);
    StopWatchdogTick();
    EXPECT_EQ(GetWatchdogConfig(), kDefaultConfig);
}

} // namespace
} // namespace orvane::test
