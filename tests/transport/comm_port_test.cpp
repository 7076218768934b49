#include "tests/support/driver_test.h"

namespace orvane::test {
namespace {

class CommPortTest : public DriverTest {
protected:
    // Returns once the server waits for a message.
    void StartReading()
    {
        Attach();
        m_wait.emplace(Module(), [this](auto... arguments) {
            m_reading = true;
            return m_wait->Next(arguments...);
        });
        Start();
        ASSERT_TRUE(Eventually([this] { return m_reading.load(); }));
    }

private:
    std::atomic<bool> m_reading = false;
    std::optional<SIM_REDIRECT(GetQueuedCompletionStatus)> m_wait;
};

sim::Bytes AddressOf(const void* report)
{
    return sim::CopyOf(&report, sizeof(report));
}

TEST_F(CommPortTest, ConnectsUnderTheMachinesName)
{
    Attach();
    std::wstring lpcName;
    Driver().device.On(sim::ioctl::kSsdtOn, [&](void*, void*) {
        lpcName = Driver().lpc.Name();
        return DWORD{0};
    });
    Start();

    ASSERT_TRUE(Driver().port.WaitForConnection());
    EXPECT_EQ(lpcName.size(), 9u);
    EXPECT_EQ(Driver().port.ConnectedName(), lpcName + L"_PORT");
}

TEST_F(CommPortTest, TheClientGetsAPrivateCopyPaddedWithZeros)
{
    Start();

    // The shortest of reports, at the very end of readable memory.
    sim::Bytes shortest = sim::ReportBuilder(EVENT_TYPE_DUMMY, sim::kWaitsForVerdict, 128).Subject(77).Build();
    FencedBuffer buffer(128);
    const void* source = buffer.Place(shortest);

    for (const auto& [memoryType, payload] : {std::pair(1, shortest), {2, AddressOf(source)}, {3, AddressOf(source)}}) {
        Driver().port.SendRaw(memoryType, payload);
        EventReport* report = NextEvent();
        EXPECT_NE(report, source);
        EXPECT_EQ(report->ulLength, 128u);
        EXPECT_EQ(report->SubjectProcessId, 77u);
        EXPECT_THAT(std::span(reinterpret_cast<uint8_t*>(report) + 128, 448 - 128 + 2), testing::Each(0));
        Finish(report, false);
    }
}

TEST_F(CommPortTest, AMessageWithoutAUsableReportIsAllowedAndDropped)
{
    const auto damaged = [](size_t offset, uint32_t value) {
        sim::Bytes report = sim::DummyReport().Build();
        sim::Poke(report, offset, value);
        return report;
    };
    FencedBuffer buffer(144);
    const struct {
        const char* what;
        uint32_t memoryType;
        sim::Bytes payload;
    } cases[] = {
        {"memory type 0", 0, sim::DummyReport().Build()},
        {"memory type 4", 4, sim::DummyReport().Build()},
        {"another version", 1, damaged(0, 34000000)},
        {"shorter than a header", 1, damaged(4, 127)},
        {"longer than the message", 1, damaged(4, 145)},
        {"longer than any message", 1, damaged(4, 0xFFFFFFFF)},
        {"a null address", 2, AddressOf(nullptr)},
        {"half an address", 2, {1, 2, 3, 4}},
        {"an unreadable address", 2, AddressOf(buffer.Fence())},
        {"running into unreadable memory", 3, AddressOf(buffer.Place(damaged(4, 145)))},
        {"a reference outside the report", 1, damaged(120, 0x10000)},
    };

    Start();
    for (const auto& each : cases) {
        const uint64_t message = Driver().port.SendRaw(each.memoryType, each.payload);
        sim::Bytes allow(272);
        sim::Poke(allow, 8, message);
        EXPECT_EQ(Driver().port.TakeReply(message), allow) << each.what;
        EXPECT_FALSE(HasEvent()) << each.what;
    }
    for (const size_t allocation : {1, 2}) {
        Heap().FailAllocation(allocation);
        EXPECT_EQ(Driver().port.Ask(sim::DummyReport().Build()), sim::kAllow);
    }

    Driver().port.Send(sim::DummyReport().Build());
    Finish(NextEvent(), false);
}

TEST_F(CommPortTest, MessagesThatAreAlreadyWaitingAreDeliveredInOrder)
{
    Attach();
    sim::Channel<bool> gate;
    std::vector<uint64_t> subjects;
    OnEvent([&](EventReport* report) {
        if (subjects.empty()) {
            gate.Pop();
        }
        subjects.push_back(report->SubjectProcessId);
        return uint8_t{0};
    });
    Start();

    uint64_t last = 0;
    for (const uint64_t subject : {1, 2, 3, 4}) {
        last = Driver().port.Send(sim::DummyReport().Subject(subject).Build());
    }
    gate.Push(true);

    ASSERT_TRUE(Driver().port.TakeReply(last));
    EXPECT_THAT(subjects, testing::ElementsAre(1, 2, 3, 4));
}

TEST_F(CommPortTest, RidesOutQuotaErrorsAndEmptyCompletions)
{
    Attach();
    int calls = 0;
    SIM_REDIRECT(GetQueuedCompletionStatus)
    wait(Module(), [&](HANDLE port, DWORD* size, ULONG_PTR* key, OVERLAPPED** overlapped, DWORD timeoutMs) -> BOOL {
        if (++calls == 1) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        const BOOL result = wait.Next(port, size, key, overlapped, timeoutMs);
        SetLastError(calls == 2 ? ERROR_WORKING_SET_QUOTA : GetLastError());
        return result && calls != 2;
    });
    Start();

    Driver().port.Send(sim::DummyReport().Subject(1).Build());
    Driver().port.Send(sim::DummyReport().Subject(2).Build());
    EventReport* report = NextEvent();
    EXPECT_EQ(report->SubjectProcessId, 2u);
    Finish(report, false);

    DLL(ORVANE_DeInitialize)();
    EXPECT_TRUE(Logged("lasterror = 0x5ad.(lasterror = ERROR_WORKING_SET_QUOTA or pOvlp is NULL) -> RETRY!!! "));
    EXPECT_EQ(FailureValue(), L"");
}

TEST_F(CommPortTest, APortThatBreaksSwitchesTheDriversEventsOff)
{
    StartReading();
    Driver().device.ForgetRequests();

    Driver().port.Disconnect();

    ASSERT_TRUE(Eventually([&] { return !Driver().device.Configs().empty(); }));
    EXPECT_EQ(Driver().device.Configs()[0].id, 0x1221A001u);
    EXPECT_EQ(sim::Peek<uint32_t>(Driver().device.Configs()[0].data, 0), 0u);
    EXPECT_EQ(FailureValue(), L"_UmServerThreadCommPort(): GetQueuedCompletionStatus() failed, lasterror = 0x8007006d. "
                              L"Kernel event will be stopped!!");

    DLL(ORVANE_DeInitialize)();
    Start();
    Driver().port.Send(sim::DummyReport().Build());
    Finish(NextEvent(), false);
}

TEST_F(CommPortTest, ADriverThatHangsUpWhenToldToStopHasNotFailed)
{
    StartReading();
    Driver().device.On(sim::ioctl::kDeInitializeDrivers, [this](void*, void*) {
        Driver().port.Disconnect();
        EXPECT_TRUE(Eventually([this] { return Logged("<<< _UmServerThreadCommPort"); }));
        return DWORD{0};
    });

    DLL(ORVANE_DeInitialize)();
    EXPECT_EQ(FailureValue(), L"");
}

TEST_F(CommPortTest, AMessageThatMeetsTheStopIsStillAnswered)
{
    StartReading();
    uint64_t message = 0;
    SIM_REDIRECT(CancelIoEx)
    cancel(Module(), [&](auto... arguments) {
        message = Driver().port.Send(sim::DummyReport().Build());
        return cancel.Next(arguments...);
    });

    DLL(ORVANE_DeInitialize)();

    EXPECT_EQ(Driver().port.TakeVerdict(message, 0), sim::kAllow);
    EXPECT_FALSE(HasEvent());
}

TEST_F(CommPortTest, ACallbackThatNeverReturnsCostsItsThreadAndNotTheStop)
{
    Attach();
    sim::Channel<EventReport*> stuck;
    OnEvent([&](EventReport* report) {
        stuck.Push(report);
        Sleep(INFINITE);
        return uint8_t{1};
    });
    Start();
    Driver().port.Send(sim::DummyReport().Build());
    EventReport* report = stuck.Pop().value();

    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), 0x20000000u);
    EXPECT_TRUE(Logged("is busy! Force terminate it!"));
    DLL(ORVANE_ReleaseEventReport)(report);
}

TEST_F(CommPortTest, AStartFailureIsLeftInTheRegistry)
{
    const std::pair<std::string, const wchar_t*> missing[] = {
        {"FilterSendMessage", L"InitUmCommPort(): Init filter-lib dll fail!"},
        {"NtQueryObject", L"InitUmLPC(): Ntdll_InitializeNtDllWrapper() failed!"},
    };

    Attach();
    for (const auto& [function, failureValue] : missing) {
        SIM_REDIRECT(GetProcAddress)
        lookUp(Module(), [&](HMODULE module, const char* name) {
            return name == function ? nullptr : lookUp.Next(module, name);
        });
        EXPECT_EQ(DLL(ORVANE_InitializeEx)(kKernelModeOnly), 0xE0000024u);
        EXPECT_EQ(FailureValue(), failureValue);
        EXPECT_EQ(GetModuleHandleW(L"fltlib.dll"), nullptr);
    }
}

} // namespace
} // namespace orvane::test
