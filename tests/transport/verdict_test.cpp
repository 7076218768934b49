#include "sim/worker.h"
#include "tests/support/driver_test.h"

#include <list>

namespace orvane::test {
namespace {

using VerdictTest = DriverTest;

TEST_F(VerdictTest, ArrivesInTheRightBytes)
{
    const auto open = [](uint32_t operation) { return sim::ProcessReport(operation, 4, 0x1FFFFF).Set32(228, 0x1410); };
    const struct {
        const char* what;
        sim::ReportBuilder report;
        bool block;
        uint32_t status;
        uint32_t verdict;
        uint32_t grantedAccess;
    } cases[] = {
        {"allow", open(14), false, 0x20000000, 0, 0},
        {"block an open of a process", open(14), true, 0x20000000, 0xC0000022, 0x1410},
        {"block an open of a thread", open(16), true, 0x20000000, 0xC0000022, 0x1410},
        {"block a creation", open(8), true, 0x20000000, 0xC0000022, 0},
        {"block a file", sim::FileReport(14, L"C:\\a").Set32(228, 0x1410), true, 0x20000000, 0xC0000022, 0},
        {"block the unblockable", open(14).Set32(40, 1).Subject(0x10, 0x20), true, 0x60090001, 0, 0},
    };

    Start();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        const uint64_t message = Driver().port.Send(each.report.Build());
        EventReport* report = NextEvent();
        EXPECT_FALSE(Driver().port.TakeReply(message, 0)) << "answered before the client did";
        EXPECT_EQ(Finish(report, each.block), each.status);

        sim::Bytes expected(272);
        sim::Poke(expected, 8, message);
        sim::Poke(expected, 20, each.verdict);
        sim::Poke(expected, 24, each.grantedAccess);
        EXPECT_EQ(Driver().port.TakeReply(message), expected);
    }
    EXPECT_TRUE(Logged("Try to block a non-blockable event (type: 0x1, sub: 0x10:0x20, option: 0x1)"));
}

TEST_F(VerdictTest, ASenderThatDoesNotWaitIsAnsweredBeforeTheClientSeesItsEvent)
{
    Start();
    const uint64_t message = Driver().port.Send(sim::DummyReport(EVENT_FLAG_BLOCKABLE).Build());
    EventReport* report = NextEvent();

    EXPECT_EQ(Driver().port.TakeVerdict(message, 0), sim::kAllow);
    EXPECT_EQ(Finish(report, true), 0x20000000u);
    EXPECT_EQ(Driver().port.StrayReplies(), 0u);
}

TEST_F(VerdictTest, AnEventThatTheClientDoesNotTakeIsAllowedOnce)
{
    const FencedBuffer nothing(0);
    const EventHandler clients[] = {
        [](EventReport*) { return uint8_t{0}; },
        [&](EventReport*) { return *static_cast<volatile uint8_t*>(nothing.Fence()); },
        [](EventReport*) -> uint8_t { throw std::runtime_error("the queue is full"); },
        [](EventReport*) {
            RaiseException(0xE06D7363, 0, 0, nullptr); // as another compiler's throw
            return uint8_t{1};
        },
    };

    Start();
    const sim::Bytes event = sim::DummyReport().Build();
    for (const EventHandler& client : clients) {
        OnEvent(client);
        EXPECT_EQ(Driver().port.Ask(event), sim::kAllow);
    }
    EXPECT_TRUE(Logged("Invoke function pointer failed! Exception code is -1073741819."));

    // Only the low byte of the result counts.
    uint32_t (*wide)(uint32_t, EventReport*) = [](uint32_t, EventReport*) { return 0x100u; };
    DLL(ORVANE_RegisterCallbackFunction)(1, reinterpret_cast<ORVANE_FUNCTION>(wide));
    EXPECT_EQ(Driver().port.Ask(event), sim::kAllow);

    DLL(ORVANE_UnRegisterCallbackFunction)(1);
    EXPECT_EQ(Driver().port.Ask(event), sim::kAllow);

    // A client that answers and then refuses has had the last word.
    OnEvent([](EventReport* report) {
        DLL(ORVANE_ReplyEventReport)(report, TRUE);
        return uint8_t{0};
    });
    EXPECT_EQ(Driver().port.Ask(event), sim::kBlock);

    DLL(ORVANE_DeInitialize)();
    EXPECT_EQ(Driver().port.StrayReplies(), 0u);
}

TEST_F(VerdictTest, RepliesFromManyThreadsAtOnceSendOneVerdict)
{
    constexpr int kThreads = 4;
    LogOnlyErrors();
    Attach();

    // A slow send keeps the first reply open while the others arrive.
    sim::Redirect<"FilterReplyMessage", HRESULT(HANDLE, void*, DWORD)> slow(Module(), [&](auto... arguments) {
        Sleep(1);
        return slow.Next(arguments...);
    });
    Start();

    sim::Channel<EventReport*> work;
    std::list<sim::Worker> workers;
    for (int thread = 0; thread < kThreads; ++thread) {
        workers.emplace_back([&work, block = thread % 2 == 0] {
            while (EventReport* report = work.Pop().value_or(nullptr)) {
                EXPECT_EQ(Finish(report, block), 0x20000000u);
            }
        });
    }

    for (int event = 0; event < 200; ++event) {
        const uint64_t message = Driver().port.Send(sim::DummyReport().Build());
        EventReport* report = NextEvent();
        for (int thread = 0; thread < kThreads; ++thread) {
            DLL(ORVANE_ReferenceEventReport)(report);
            work.Push(report);
        }
        DLL(ORVANE_ReleaseEventReport)(report);
        EXPECT_TRUE(Driver().port.TakeReply(message));
    }

    for (int thread = 0; thread < kThreads; ++thread) {
        work.Push(nullptr);
    }
    workers.clear();
    EXPECT_EQ(Driver().port.StrayReplies(), 0u);
}

TEST_F(VerdictTest, AFailedReplyCanBeTriedAgain)
{
    Start();
    const uint64_t message = Driver().port.Send(sim::DummyReport().Build());
    EventReport* report = NextEvent();

    Driver().port.FailReplies(E_OUTOFMEMORY);
    EXPECT_EQ(DLL(ORVANE_ReplyEventReport)(report, TRUE), 0xE0000001u);
    EXPECT_EQ(GetLastError(), 0x8007000Eu);

    Driver().port.FailReplies(S_OK);
    EXPECT_EQ(Finish(report, true), 0x20000000u);
    EXPECT_EQ(Driver().port.TakeVerdict(message), sim::kBlock);
}

TEST_F(VerdictTest, AReportOutlivesItsConnectionButCannotBeAnsweredOnTheNext)
{
    Start();
    Driver().port.Send(sim::FileReport(7, L"C:\\held").Build());
    EventReport* report = NextEvent();

    DLL(ORVANE_DeInitialize)();
    EXPECT_EQ(DLL(ORVANE_ReplyEventReport)(report, TRUE), 0xE0000002u);

    // Initialised again, first without a port and then with a new one.
    Start(0x20002);
    EXPECT_EQ(DLL(ORVANE_ReplyEventReport)(report, TRUE), 0xE0000001u);
    DLL(ORVANE_DeInitialize)();
    Start();
    ASSERT_TRUE(Driver().port.WaitForConnection());

    EXPECT_STREQ(report->File.pwszFilePath, L"C:\\held");
    EXPECT_EQ(Finish(report, true), 0xE0000001u);
    EXPECT_EQ(Driver().port.StrayReplies(), 0u);
}

TEST_F(VerdictTest, AnEventCostsTwoAllocationsWhichTheLastReleaseFrees)
{
    LogOnlyErrors();
    Start();
    const size_t allocations = Heap().Allocations();
    const size_t blocks = Heap().LiveBlocks();

    Driver().port.Send(sim::RegistryReport(15, L"HKLM\\SOFTWARE\\A", L"value", {1, 2}).Build());
    EventReport* report = NextEvent();
    EXPECT_EQ(DLL(ORVANE_ReferenceEventReport)(report), 0x20000000u);
    Finish(report, true);
    EXPECT_EQ(Heap().LiveBlocks(), blocks + 2);

    DLL(ORVANE_ReleaseEventReport)(report);
    EXPECT_EQ(Heap().LiveBlocks(), blocks);
    EXPECT_EQ(Heap().Allocations(), allocations + 2);
}

TEST_F(VerdictTest, RefusesWhatIsNoDeliveredReportAndNoCallback)
{
    Start();
    EventReport homemade = {};
    for (EventReport* report : {static_cast<EventReport*>(nullptr), &homemade}) {
        EXPECT_EQ(DLL(ORVANE_ReplyEventReport)(report, FALSE), 0xE0000009u);
        EXPECT_EQ(DLL(ORVANE_ReferenceEventReport)(report), 0xE0000009u);
        EXPECT_EQ(DLL(ORVANE_ReleaseEventReport)(report), 0xE0000009u);
    }

    const ORVANE_FUNCTION function = [] {};
    EXPECT_EQ(DLL(ORVANE_RegisterCallbackFunction)(1, nullptr), 0xE0000009u);
    for (uint32_t type = 0; type <= 13; ++type) {
        EXPECT_EQ(DLL(ORVANE_RegisterCallbackFunction)(type, function) == 0x20000000u, type >= 1 && type <= 12) << type;
        EXPECT_EQ(DLL(ORVANE_UnRegisterCallbackFunction)(type) == 0x20000000u, type >= 1 && type <= 10) << type;
    }
}

} // namespace
} // namespace orvane::test
