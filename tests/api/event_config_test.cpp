#include "tests/support/driver_test.h"

namespace orvane::test {
namespace {

using sim::ioctl::kGetEventSendConfig;
using sim::ioctl::kSetEventSendConfig;
using testing::_;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr uint32_t kSuccess = 0x20000000;
constexpr uint32_t kFailed = 0xE0000001;
constexpr uint32_t kNotInitialized = 0xE0000002;
constexpr uint32_t kInvalid = 0xE0000009;

constexpr uint32_t kBothModes = 0x10003;

class EventConfig : public DriverTest {
protected:
    // A caller's record may end after the mode.
    uint32_t SetMode(uint32_t event, uint32_t mode)
    {
        const uint32_t record[] = {event, mode};
        return DLL(ORVANE_SetEventSendConfig)(static_cast<EventSendConfigRecord*>(m_fenced.Place(record, 8)));
    }

    // The status, the mode and the third field; 99 for a field that was not written.
    static std::vector<uint32_t> GetMode(uint32_t event)
    {
        EventSendConfigRecord record = {event, 99, 99};
        const uint32_t status = DLL(ORVANE_GetEventSendConfig)(&record);
        return {status, record.SendMode, record.Flag};
    }

private:
    FencedBuffer m_fenced{8};
};

TEST_F(EventConfig, ASendModeReachesTheDriverAndTheHookModulesTable)
{
    Start(kBothModes);
    EXPECT_EQ(SetMode(3, 2), kSuccess);
    EXPECT_THAT(Driver().device.Last(kSetEventSendConfig).input, ElementsAre(3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(LogText(), HasSubstr("D [ORVANE_SetEventSendConfig( )]: SYS_SetEventSendConfig(0x3, 0x2):1\n"
                                     "D [ORVANE_SetEventSendConfig( )]: UMH_SetEventSendConfig(0x3, 0x2):1\n"
                                     "D [ORVANE_SetEventSendConfig( )]: ORVANE_SetEventSendConfig(0x3, 0x2):1\n"));
    EXPECT_THAT(GetMode(3), ElementsAre(kSuccess, 2, 99)) << "from the driver";

    Driver().device.Refuse(kGetEventSendConfig);
    EXPECT_THAT(GetMode(3), ElementsAre(kSuccess, 2, 1)) << "from the table";
    EXPECT_THAT(GetMode(336), ElementsAre(kFailed, _, 99));
    EXPECT_TRUE(Logged("D [ORVANE_GetEventSendConfig( )]: <<< status = 0ce0000001"));
}

TEST_F(EventConfig, ARefusalOnOneSideFailsTheCallButTheOtherSideIsStillTold)
{
    Start(kBothModes);
    EXPECT_EQ(SetMode(336, 1), kFailed);
    EXPECT_THAT(GetMode(336), ElementsAre(kSuccess, 1, 99));

    Driver().device.Refuse(kSetEventSendConfig);
    Driver().device.Refuse(kGetEventSendConfig);
    EXPECT_EQ(SetMode(1, 1), kFailed);
    EXPECT_THAT(GetMode(1), ElementsAre(kSuccess, 1, 0));
}

TEST_F(EventConfig, OnlyTheSelectedPartsAreAsked)
{
    Start(kKernelModeOnly);
    EXPECT_EQ(SetMode(336, 1), kSuccess);
    Driver().device.Refuse(kGetEventSendConfig);
    EXPECT_THAT(GetMode(3), ElementsAre(kFailed, _, 99));
    ASSERT_EQ(DLL(ORVANE_DeInitialize)(), kSuccess);

    Driver().device.ForgetRequests();
    Start(kUserModeOnly);
    EXPECT_EQ(SetMode(4, 1), kSuccess);
    EXPECT_THAT(GetMode(4), ElementsAre(kSuccess, 1, 1));
    EXPECT_THAT(Driver().device.Codes(), IsEmpty());
    ASSERT_EQ(DLL(ORVANE_DeInitialize)(), kSuccess);

    SetDword(kSettingsKey, L"SkipInitDriver", 1);
    ASSERT_EQ(DLL(ORVANE_InitializeEx)(kBothModes), kSuccess);
    Driver().device.ForgetRequests();
    EXPECT_EQ(SetMode(4, 1), kSuccess);
    EXPECT_THAT(Driver().device.Codes(), IsEmpty());
}

TEST_F(EventConfig, RefusedEventsAndModesNeverReachTheDriver)
{
    LogOnlyErrors();
    Start(kKernelModeOnly);
    ClearLog();

    for (uint32_t event = 0; event < 340; ++event) {
        const bool refusedEvent = event < 32   ? (0xE2AA40E0 >> event) & 1
                                  : event < 34 ? false
                                  : event < 95 ? (0x1555550555200A15 >> (event - 34)) & 1
                                               : event == 146;
        for (const uint32_t mode : {0, 1, 2}) {
            const bool refused = refusedEvent || (mode == 2 && event != 3 && event != 316);
            Driver().device.ForgetRequests();
            ASSERT_EQ(SetMode(event, mode), refused ? kInvalid : kSuccess) << event << ' ' << mode;
            ASSERT_EQ(Driver().device.Codes().empty(), refused);
        }
    }
    EXPECT_EQ(LogText(), "");

    EXPECT_EQ(SetMode(3, 3), kInvalid);
    EXPECT_EQ(LogText(), "E [ORVANE_SetEventSendConfig( )]: EVENT_SEND_DEFAULT not accepted!\n");
}

TEST_F(EventConfig, StateAndArgumentsAreCheckedInTheirOrder)
{
    Attach();
    const auto set2 = DLL(ORVANE_SetEventSendConfig2);
    const auto get2 = DLL(ORVANE_GetEventSendConfig2);
    EventSetupConfig record = {.EventID = 5, .Version = 2, .SpecialFilter = 1};

    EXPECT_EQ(DLL(ORVANE_SetEventSendConfig)(nullptr), kNotInitialized);
    EXPECT_EQ(DLL(ORVANE_GetEventSendConfig)(nullptr), kInvalid);
    EXPECT_THAT(GetMode(3), ElementsAre(kNotInitialized, 99, 99));
    EXPECT_TRUE(Logged("D [ORVANE_GetEventSendConfig( )]: <<< status = 0ce0000002"));

    Start(kKernelModeOnly);
    EXPECT_EQ(DLL(ORVANE_SetEventSendConfig)(nullptr), kInvalid);
    EXPECT_EQ(set2(nullptr, 32), kInvalid);
    EXPECT_EQ(set2(&record, 0), kSuccess);
    EXPECT_TRUE(Logged("D [ORVANE_SetEventSendConfig2]: Orvane is not initialized with UM, Event Id: 0x5"));
    EXPECT_EQ(get2(nullptr, 32), kNotInitialized);
    EXPECT_TRUE(Logged("E [ORVANE_GetEventSendConfig2]: <<< status = 0ce0000002"));
    ASSERT_EQ(DLL(ORVANE_DeInitialize)(), kSuccess);

    // A failed initialisation leaves the user-mode part selected, but not up.
    Driver().device.Refuse(sim::ioctl::kVerifyVersion);
    ASSERT_NE(DLL(ORVANE_InitializeEx)(kBothModes), kSuccess);
    EXPECT_EQ(set2(nullptr, 32), kNotInitialized);

    Start(kUserModeOnly);
    EXPECT_EQ(set2(nullptr, 32), kInvalid);
    EXPECT_EQ(get2(nullptr, 32), kInvalid);
    EXPECT_EQ(set2(&record, 33), kInvalid);
    EXPECT_EQ(get2(&record, 16), kInvalid);
    EXPECT_TRUE(Logged("E [ORVANE_GetEventSendConfig2]: <<< status = 0ce0000009"));
    EXPECT_EQ(set2(&record, 32), 0xE0000029);
    EXPECT_EQ(get2(&record, 32), kSuccess);
    EXPECT_EQ(record.SpecialFilter, 0u) << "none of these calls stored anything";

    for (const uint32_t unknown : {36u, 0xFFFFFFFF}) {
        record = {.EventID = unknown, .Version = 1};
        EXPECT_EQ(set2(&record, 32), 0xE000000D);
        EXPECT_EQ(get2(&record, 32), 0xE000000F);
    }
}

} // namespace
} // namespace orvane::test
