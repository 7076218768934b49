#include "tests/support/driver_test.h"

#include <regex>

namespace orvane::test {
namespace {

const std::string kTime = R"([1-9]\d{3}/[1-9]\d?/[1-9]\d? \d+:\d+:\d+\.\d+)";
const std::string kNever = R"(0/0/0 0:0:0\.0)";

class EventTrackerTest : public DriverTest {
protected:
    void ExpectDump(const wchar_t* file, const std::string& lastReply, const std::string& lastRelease, int tracked,
                    const std::string& records)
    {
        const sim::Bytes bytes = ReadBytes(LogFolder() / file);
        const std::string dump(bytes.begin(), bytes.end());
        const std::string expected =
            "        Init time: " + kTime + "\r\n      DeInit time: " + kTime + "\r\n  Last Reply time: " + lastReply +
            "\r\nLast Release time: " + lastRelease + "\r\n\r\n" + std::to_string(tracked) +
            " events have been tracked\r\n\r\nmessage id, address, type, suspicious, reply count, first reply time, "
            "release count, first release time, last reply return code\r\n" +
            records;
        EXPECT_TRUE(std::regex_match(dump, std::regex(expected))) << dump;
    }
};

TEST_F(EventTrackerTest, IsOffUnlessItsSettingIsANumber)
{
    SetString(kSettingsKey, L"EventTrackCapacity", L"9");
    Start();
    Driver().port.Send(sim::DummyReport().Build());
    Finish(NextEvent(), false);
    DLL(ORVANE_DeInitialize)();

    EXPECT_TRUE(Logged("invalid value type: 0x1"));
    ExpectDump(L"OrvaneEventTrackCP.log", kNever, kNever, 0, "");
    ExpectDump(L"OrvaneEventTrackLPC.log", kNever, kNever, 0, "");
}

TEST_F(EventTrackerTest, KeepsTheHighestIdsAndWhatBecameOfThem)
{
    SetDword(kSettingsKey, L"EventTrackCapacity", 3);
    Start();

    // Pushed out, replied to twice, never replied to, and dropped when its immediate answer failed.
    for (const int replies : {1, 2, 0}) {
        Driver().port.Send(sim::DummyReport().Build());
        EventReport* report = NextEvent();
        for (int reply = 0; reply < replies; ++reply) {
            DLL(ORVANE_ReplyEventReport)(report, FALSE);
        }
        DLL(ORVANE_ReleaseEventReport)(report);
    }
    Driver().port.FailReplies(E_HANDLE);
    Driver().port.Send(sim::DummyReport(0).Build());
    ASSERT_TRUE(Eventually([&] { return Logged("asynchronous event action failed!"); }));
    DLL(ORVANE_DeInitialize)();

    EXPECT_FALSE(HasEvent());
    const std::string event = ", [0-9A-F]{16}, 00000400, 0, ";
    ExpectDump(L"OrvaneEventTrackCP.log", kTime, kTime, 4,
               "00000002" + event + "2, " + kTime + ", 0, " + kNever + ", 00000000\r\n" +      //
                   "00000003" + event + "0, " + kNever + ", 0, " + kNever + ", e0000002\r\n" + //
                   "00000004" + event + "1, " + kTime + ", 1, " + kTime + ", 80070006\r\n");
}

TEST_F(EventTrackerTest, MakesRoomByDroppingTheSmallestIdNotTheOldest)
{
    SetDword(kSettingsKey, L"EventTrackCapacity", 2);
    Attach();
    // The driver then leaves the server listening for events.
    Driver().device.On(sim::ioctl::kLpcOffset, nullptr);
    Start();
    ASSERT_TRUE(Driver().lpc.Connect());

    for (const uint32_t messageId : {5, 3, 9}) {
        Driver().lpc.Send(sim::LpcPort::Message(sim::LpcPort::kRequest, messageId, 1, sim::DummyReport().Build()));
        Finish(NextEvent(), false);
    }
    // The driver hangs up first, as it does when it stops, so that the server need not be waited for.
    Driver().lpc.Send(sim::LpcPort::Message(sim::LpcPort::kPortClosed, 0));
    ASSERT_TRUE(Eventually([&] { return Logged("<<< UmServerThreadLPC, Status = "); }));
    DLL(ORVANE_DeInitialize)();

    const std::string untouched = ", [0-9A-F]{16}, 00000400, 0, 0, " + kNever + ", 0, " + kNever + ", e0000002\r\n";
    ExpectDump(L"OrvaneEventTrackLPC.log", kNever, kNever, 3, "00000005" + untouched + "00000009" + untouched);
}

} // namespace
} // namespace orvane::test
