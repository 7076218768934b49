#include "tests/support/driver_test.h"

#include <set>

namespace orvane::test {
namespace {

using namespace sim::ioctl;
using sim::Peek;
using testing::ElementsAre;
using testing::HasSubstr;

using LifecycleTest = DriverTest;

TEST_F(LifecycleTest, TheDriverSeesStartUpAndShutDownInOrder)
{
    Attach();
    ASSERT_EQ(DLL(ORVANE_InitializeEx)(kKernelModeOnly), 0x20000000u);
    EXPECT_THAT(Driver().device.Codes(), ElementsAre(kVerifyVersion, kQueryHooking, kInitializeDrivers,
                                                     kInitializeContext, kLpcOffset, kSetConfig, kSsdtOn));

    ASSERT_EQ(DLL(ORVANE_StartExecute)(), 0x20000000u);
    Driver().device.ForgetRequests();
    ASSERT_TRUE(Driver().port.WaitForConnection());

    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), 0x20000000u);
    EXPECT_THAT(Driver().device.Codes(), ElementsAre(kSetConfig, kSsdtOff, kDeInitializeContext, kDeInitializeDrivers));
    EXPECT_EQ(Peek<uint64_t>(Driver().device.Last(kDeInitializeContext).input, 8), sim::ControlDevice::kContextValue);
    EXPECT_FALSE(Driver().device.IsOpen());
    EXPECT_EQ(FailureValue(), L"");
    EXPECT_FALSE(Logged("Force terminate"));
    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), 0xE0000002u);
}

TEST_F(LifecycleTest, TheRegistrationRecordsCarryWhatTheDriverNeeds)
{
    Start();
    const sim::ControlDevice& device = Driver().device;

    const sim::Bytes block = device.Last(kInitializeDrivers).data;
    EXPECT_THAT(std::span(block).first(24), testing::Each(0));
    EXPECT_EQ(Peek<uint32_t>(block, 24), 2u);
    EXPECT_EQ(Peek<uint32_t>(block, 32), 0x8000000Au);
    EXPECT_EQ(WaitForSingleObject(Peek<HANDLE>(block, 40), sim::kPatienceMs), WAIT_OBJECT_0) << "no watchdog tick";

    sim::Bytes context(40);
    sim::Poke<uint32_t>(context, 0, 1);
    sim::Poke<uint32_t>(context, 4, 40);
    sim::Poke<uint32_t>(context, 16, 0x1000000);
    EXPECT_EQ(device.Last(kInitializeContext).data, context);
    sim::Poke(context, 8, sim::ControlDevice::kContextValue);
    EXPECT_EQ(device.Last(kLpcOffset).data, context);
}

TEST_F(LifecycleTest, TheWatchdogCanBeSwitchedOff)
{
    SetDword(kSettingsKey, L"WDC", 0x0000000A);
    Start();

    const sim::Bytes block = Driver().device.Last(kInitializeDrivers).data;
    EXPECT_EQ(Peek<uint32_t>(block, 32), 0x0000000Au);
    EXPECT_EQ(Peek<HANDLE>(block, 40), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Logged("Create TT fail!"));
}

TEST_F(LifecycleTest, RefusesFlagsOfNoKnownFormAndASecondInitialization)
{
    Attach();
    for (const uint32_t flags : {0x1u, 0x10000u, 0x10008u, 0x20000u, 0x20003u, 0x2000Au, 0x30002u, 0x40001u}) {
        EXPECT_EQ(DLL(ORVANE_InitializeEx)(flags), 0xE0000009u) << std::hex << flags;
    }
    EXPECT_EQ(FailureValue(), L"ORVANE_InitializeEx(): dwInitFlags 0x40001 is invalid!");
    EXPECT_THAT(Driver().device.Codes(), testing::IsEmpty());

    Start();
    EXPECT_EQ(DLL(ORVANE_InitializeEx)(0), 0x60000002u);
    EXPECT_EQ(FailureValue(), L"ORVANE_InitializeEx(): <<< status = 0x60000002");
    EXPECT_EQ(DLL(ORVANE_PostInitialize)(), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_PreDeInitialize)(), 0x20000000u);
    EXPECT_TRUE(Driver().device.IsOpen());
}

struct FailingStep {
    const char* name;
    void (*sabotage)(sim::ControlDevice& device);
    uint32_t status;
    const wchar_t* failureValue;
    DWORD lastRequest;
};

const FailingStep kFailingSteps[] = {
    {"NoDevice", [](auto& device) { device.RefuseOpenAfter(0); }, 0xE0000010,
     L"_VerifyDriverVersion(): create qnactmon device failed! lasterror: 0x2", 0},
    {"VersionRefused", [](auto& device) { device.Refuse(kVerifyVersion); }, 0xE0000025,
     L"_VerifyDriverVersion(): ASYN_DeviceIoControl() failed! lasterror: 0x5", kVerifyVersion},
    {"OtherVersion", [](auto& device) { device.Answer(kVerifyVersion, 0); }, 0xE0000025, L"", kVerifyVersion},
    {"SecondOpen", [](auto& device) { device.RefuseOpenAfter(1); }, 0xE0000010,
     L"_IsDisabledMiniFilterHooking(): create qnactmon device failed! lasterror: 0x2", kVerifyVersion},
    {"HookingQueryRefused", [](auto& device) { device.Refuse(kQueryHooking); }, 0xE0000011,
     L"_IsDisabledMiniFilterHooking(): ASYN_DeviceIoControl() failed! status: 0xe0000011", kQueryHooking},
    {"HookingDisabled", [](auto& device) { device.Answer(kQueryHooking, 1); }, 0xE0000024, L"", kQueryHooking},
    {"ThirdOpen", [](auto& device) { device.RefuseOpenAfter(2); }, 0xE0000010,
     L"InitializeDrivers(): create qnactmon device failed!", kQueryHooking},
    {"RegistrationRefused", [](auto& device) { device.Refuse(kInitializeDrivers); }, 0xE0000011, L"",
     kInitializeDrivers},
    {"RegistrationAnswersAWarning", [](auto& device) { device.Answer(kInitializeDrivers, 0x80000005); }, 0x80000005,
     L"InitializeDrivers(): ASYN_DeviceIoControl() fail! status: 0x80000005", kInitializeDrivers},
    {"ContextRefused", [](auto& device) { device.Refuse(kInitializeContext); }, 0xE0000011,
     L"InitializeContext(): Device IO control failed!  <<< status: 0x5", kDeInitializeDrivers},
    {"ContextFails", [](auto& device) { device.Answer(kInitializeContext, 0xC000009A); }, 0xE0000001,
     L"InitializeContext(): Device IO control success but operation failed!  <<< status: 0xc000009a",
     kDeInitializeDrivers},
};

class FailingStepTest : public DriverTest, public testing::WithParamInterface<FailingStep> {};

TEST_P(FailingStepTest, GivesItsStatusAndUndoesTheRest)
{
    Attach();
    GetParam().sabotage(Driver().device);

    // With a further part behind the failing one, whose success must not hide the failure.
    EXPECT_EQ(DLL(ORVANE_Initialize)(), GetParam().status);

    EXPECT_EQ(FailureValue(), GetParam().failureValue);
    const std::vector<DWORD> codes = Driver().device.Codes();
    EXPECT_EQ(codes.empty() ? 0 : codes.back(), GetParam().lastRequest);
    EXPECT_FALSE(Driver().device.IsOpen());
    EXPECT_EQ(Driver().lpc.ServerPort(), nullptr);
    EXPECT_FALSE(Logged("Force terminate"));
    EXPECT_EQ(Heap().LiveBlocks(), 0u);

    // The mode word keeps the flags of the failed call.
    EXPECT_EQ(DLL(ORVANE_StartEventBuffering)(), 0xE0000002u);
    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), 0xE0000002u);
}

INSTANTIATE_TEST_SUITE_P(, FailingStepTest, testing::ValuesIn(kFailingSteps),
                         [](const auto& step) { return step.param.name; });

TEST_F(LifecycleTest, AFailureThatTheDriverRecordedTakesThePlaceOfOurs)
{
    Attach();
    Driver().device.RefuseOpenAfter(0);

    SetDword(kServiceKey, L"DRIVER_STATUS", 2);
    EXPECT_EQ(DLL(ORVANE_InitializeEx)(kKernelModeOnly), 0xE0000010u);

    SetDword(kServiceKey, L"DRIVER_STATUS", 1);
    EXPECT_EQ(DLL(ORVANE_InitializeEx)(kKernelModeOnly), 0xE0000027u);

    SetDword(kServiceKey, L"Start", 1);
    SetDword(kServiceKey, L"Tag", 3);
    EXPECT_EQ(DLL(ORVANE_InitializeEx)(kKernelModeOnly), 0xE0000031u);
}

TEST_F(LifecycleTest, SkipInitDriverStartsTheTransportsAndRegistersNothing)
{
    SetDword(kSettingsKey, L"SkipInitDriver", 1);
    Start();

    uint32_t value = 1;
    EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(0x12210001, &value), 0x20000000u);
    ASSERT_TRUE(sim::FilterPort::SignalReady());
    Driver().port.Send(sim::DummyReport().Build());
    EXPECT_EQ(Finish(NextEvent(), false), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_StopExecute)(), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_StartEventBuffering)(), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_StopEventBuffering)(), 0x20000000u);

    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), 0x20000000u);
    EXPECT_THAT(Driver().device.Codes(), ElementsAre(kVerifyVersion, kQueryHooking));
    EXPECT_TRUE(Logged("Deinitialize SSDT protection fail."));
    EXPECT_FALSE(Logged("Force terminate"));
}

TEST_F(LifecycleTest, ALackOfMemoryAnywhereInTheStartIsUndone)
{
    LogOnlyErrors();
    Attach();
    std::set<uint32_t> failures;
    for (size_t which = 1; !Heap().IsFailurePending(); ++which) {
        Heap().FailAllocation(which);
        const uint32_t status = DLL(ORVANE_InitializeEx)(kKernelModeOnly);
        if (status == 0x20000000u) {
            ASSERT_EQ(DLL(ORVANE_DeInitialize)(), 0x20000000u);
        } else {
            failures.insert(status);
        }
        ASSERT_FALSE(Driver().device.IsOpen()) << "allocation " << which;
        ASSERT_EQ(Driver().lpc.ServerPort(), nullptr) << "allocation " << which;
        ASSERT_EQ(Heap().LiveBlocks(), 0u) << "allocation " << which;
    }
    Heap().FailAllocation(0);
    EXPECT_THAT(failures, testing::Contains(0xE000000Du)) << "the on-access context";
}

TEST_F(LifecycleTest, ADriverThatRefusesTheShutDownDoesNotKeepTheLibraryUp)
{
    Start();
    for (const DWORD code : {kSetConfig, kSsdtOff, kDeInitializeContext, kDeInitializeDrivers}) {
        Driver().device.Refuse(code);
    }

    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), 0x20000000u);
    EXPECT_FALSE(Driver().device.IsOpen());
    EXPECT_THAT(LogText(),
                testing::AllOf(HasSubstr("_ORVANE_StopExecuteKM() is not successful!"),
                               HasSubstr("E [DeInitializeContext()]: DeInitializeContext() is not successful!"),
                               HasSubstr("DeInitializeDrivers() is not successful!")));
}

TEST_F(LifecycleTest, CanBeRepeatedWithNothingLeaked)
{
    LogOnlyErrors();
    size_t handles = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        Start();
        const uint64_t message = Driver().port.Send(sim::DummyReport().Build());
        Finish(NextEvent(), true);
        ASSERT_EQ(Driver().port.TakeVerdict(message), sim::kBlock);
        ASSERT_EQ(DLL(ORVANE_DeInitialize)(), 0x20000000u);

        EXPECT_EQ(Heap().LiveBlocks(), 0u);
        handles = cycle == 0 ? CountHandles() : handles;
        EXPECT_EQ(CountHandles(), handles);
    }
}

TEST_F(LifecycleTest, UnloadingWhileConnectedShutsDownInGoodOrder)
{
    // The threads are caught at a different point each time: beginning, connecting, serving, ending.
    for (int cycle = 0; cycle < 15; ++cycle) {
        SetDword(kSettingsKey, L"SkipInitDriver", cycle % 3 == 1);
        Start();
        if (cycle % 3 == 2) {
            ASSERT_TRUE(Driver().port.WaitForConnection());
        }
        Unload();
        EXPECT_FALSE(Driver().device.IsOpen());
    }
    EXPECT_EQ(Driver().device.Codes().back(), kDeInitializeDrivers);
    EXPECT_TRUE(Logged("[DllMain]: Call ORVANE_DeInitialize"));
    EXPECT_FALSE(Logged("***Terminate"));
}

TEST_F(LifecycleTest, TheProcessCanExitWhileConnected)
{
    const auto exitWhileServing = [this](bool lpcStillListens) {
        SetDword(kSettingsKey, L"SkipInitDriver", lpcStillListens);
        Start(0x10003);
        sim::FilterPort::SignalReady();
        for (int event = 0; event < 100; ++event) {
            Driver().port.Send(sim::DummyReport().Build());
        }
        ExitProcess(42);
    };
    EXPECT_EXIT(exitWhileServing(false), testing::ExitedWithCode(42), "");
    EXPECT_EXIT(exitWhileServing(true), testing::ExitedWithCode(42), "");
}

} // namespace
} // namespace orvane::test
