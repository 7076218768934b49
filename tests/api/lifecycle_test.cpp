#include "tests/support/driver_test.h"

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

} // namespace
} // namespace orvane::test
