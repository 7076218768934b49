#include "tests/support/driver_test.h"

namespace orvane::test {
namespace {

using sim::LpcPort;
using sim::Peek;

sim::Bytes AllowReply(uint32_t messageId)
{
    sim::Bytes reply(512);
    sim::Poke<uint32_t>(reply, 0, 0x020001D8);
    sim::Poke<uint64_t>(reply, 8, 4);
    sim::Poke<uint64_t>(reply, 16, 0x1234);
    sim::Poke(reply, 24, messageId);
    return reply;
}

class LpcTest : public DriverTest {
protected:
    // Leaves the server listening: the driver does not make its control request by itself.
    void StartListening()
    {
        Attach();
        Driver().device.On(sim::ioctl::kLpcOffset, nullptr);
        Start();
        Driver().device.ForgetRequests();
    }

    void SendEvent(uint32_t messageId, uint32_t flags)
    {
        Driver().lpc.Send(LpcPort::Message(LpcPort::kRequest, messageId, 1, sim::DummyReport(flags).Build()));
    }

    bool ServerEndsWith(const std::string& status)
    {
        return Eventually([&] { return Logged("<<< UmServerThreadLPC, Status = " + status); });
    }
};

TEST_F(LpcTest, AnswersTheControlRequestThroughTheDeviceAndEnds)
{
    StartListening();

    EXPECT_EQ(Driver().MakeControlRequest(), AllowReply(sim::Driver::kControlMessageId));

    const auto answer = Driver().device.Configs().at(0);
    EXPECT_EQ(answer.id, 0x1221A007u);
    EXPECT_EQ(answer.context, sim::ControlDevice::kContextValue);
    EXPECT_EQ(Peek<uint32_t>(answer.data, 0), sim::Driver::kControlMessageId);
    EXPECT_EQ(Peek<uint64_t>(answer.data, 8), sim::Driver::kControlValue);
    EXPECT_EQ(Peek<HANDLE>(answer.data, 16), Driver().lpc.ServerPort());
    EXPECT_TRUE(ServerEndsWith("0(0x0)"));
    EXPECT_FALSE(HasEvent());
}

TEST_F(LpcTest, TheControlRequestMayComeBeforeTheContextExists)
{
    Attach();
    Driver().device.On(sim::ioctl::kLpcOffset, nullptr);
    Driver().device.On(sim::ioctl::kInitializeDrivers,
                       [&](void*, void*) -> DWORD { return Driver().MakeControlRequest() ? 0 : ERROR_TIMEOUT; });
    Start();

    EXPECT_EQ(Driver().device.Configs().at(0).id, 0x1221A007u);
    EXPECT_EQ(Driver().device.Configs().at(0).context, 0u);
}

TEST_F(LpcTest, DeliversEventsButOnlyItsOwnAnswersReachTheDriver)
{
    StartListening();
    ASSERT_TRUE(Driver().lpc.Connect());

    SendEvent(1, 0);
    EventReport* report = NextEvent();
    EXPECT_EQ(Driver().lpc.TakeReply(0), AllowReply(1));
    Finish(report, false);

    SendEvent(2, sim::kWaitsForVerdict);
    report = NextEvent();
    EXPECT_EQ(DLL(ORVANE_ReplyEventReport)(report, TRUE), 0xE0000001u);
    EXPECT_EQ(GetLastError(), 0xC0000001u);
    DLL(ORVANE_ReleaseEventReport)(report);

    DLL(ORVANE_UnRegisterCallbackFunction)(1);
    SendEvent(3, sim::kWaitsForVerdict);
    EXPECT_EQ(Driver().lpc.TakeReply(), AllowReply(3));

    Driver().lpc.Send(LpcPort::Message(LpcPort::kPortClosed, 0));
    EXPECT_TRUE(ServerEndsWith("c0000700(0xC0000700)"));
}

TEST_F(LpcTest, SendsARequestWithoutAUsableReportBackAndGoesOn)
{
    StartListening();
    ASSERT_TRUE(Driver().lpc.Connect());

    sim::Bytes overlong = sim::DummyReport().Build();
    sim::Poke<uint32_t>(overlong, 4, 145);
    Driver().lpc.Send(LpcPort::Message(3, 9));
    Driver().lpc.Send(LpcPort::Message(LpcPort::kConnectionRequest, 10));
    for (const sim::Bytes& request : {LpcPort::Message(LpcPort::kRequest, 1, 4, sim::DummyReport().Build()),
                                      LpcPort::Message(LpcPort::kRequest, 2, 1, overlong)}) {
        Driver().lpc.Send(request);
        EXPECT_EQ(Driver().lpc.TakeReply(), request);
    }
    EXPECT_TRUE(Logged("UM message receive message type [3]!"));
    EXPECT_EQ(Driver().lpc.RefusedConnections(), 1);

    Driver().lpc.Send(sim::Driver::ControlRequest());
    EXPECT_TRUE(Driver().lpc.TakeReply());
}

TEST_F(LpcTest, AListeningServerIsWokenByAConnectionToItself)
{
    StartListening();
    DLL(ORVANE_DeInitialize)();

    EXPECT_TRUE(Logged("PORT_CLOSED or CLIENT_DIED! 5"));
    EXPECT_FALSE(Logged("Force terminate"));
}

TEST_F(LpcTest, AServerWithoutAPortDoesNotFailTheStart)
{
    Attach();
    Driver().lpc.RefuseCreation();
    Start();

    EXPECT_TRUE(Logged("<<< UmServerThreadLPC, Status = c0000035"));
    Driver().port.Send(sim::DummyReport().Build());
    EXPECT_EQ(Finish(NextEvent(), true), 0x20000000u);
}

TEST_F(LpcTest, WithoutAVolumeSerialNumberOnlyTheCommunicationPortHasAName)
{
    Attach();
    const SIM_REDIRECT(GetVolumeInformationW) noSerial(Module(), [](auto...) { return FALSE; });
    Start();

    ASSERT_TRUE(Driver().port.WaitForConnection());
    EXPECT_EQ(Driver().port.ConnectedName(), L"\\QnUserCommnunicationPort_PORT");
    EXPECT_TRUE(Logged("User mode LPC Port calculation failed!"));
}

} // namespace
} // namespace orvane::test
