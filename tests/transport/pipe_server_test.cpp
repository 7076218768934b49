#include "foundation/state.h"
#include "sim/hook_module/hook_module.h"
#include "sim/hook_module/names.h"
#include "sim/worker.h"
#include "tests/support/driver_test.h"
#include "transport/transport.h"

#include <ctime>
#include <deque>

namespace orvane::test {
namespace {

using sim::Bytes;
using sim::HookSender;
using sim::Outcome;
using testing::HasSubstr;
using testing::Not;

const Bytes kReport = sim::DummyReport().Build();

// The server's surroundings: a clock that moves only when it is told to, and a shortage of the system's resources
// that leaves only so many instances to be made.
class Surroundings {
public:
    explicit Surroundings(HMODULE module)
        : m_time(module, [this](__time64_t*) { return __time64_t{1'000'000} + seconds; }),
          m_ticks(module, [this] { return 1000ull * seconds; }),
          m_createPipe(module, this, &Surroundings::CreatePipe),
          m_takePacket(module, this, &Surroundings::TakePacket)
    {}

    // Returns once the server has gone through a time-out that began after this call.
    void AwaitSilence()
    {
        const int before = m_timeouts;
        m_silenceIsShort = true;
        EXPECT_TRUE(Eventually([&] { return m_timeouts > before + 1; }));
        m_silenceIsShort = false;
    }

    void ShortenSilences() { m_silenceIsShort = true; }

    std::atomic<int> seconds = 0;
    std::atomic<int> instancesLeft = 1000;
    std::atomic<DWORD> portError = 0;
    std::atomic<int> packetsAtStop = 0;

private:
    HANDLE CreatePipe(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outSize, DWORD inSize,
                      DWORD timeout, SECURITY_ATTRIBUTES* attributes)
    {
        // Message mode, no client from another machine, and a limit that is not "unlimited".
        EXPECT_EQ(
            std::tuple(openMode & ~FILE_FLAG_FIRST_PIPE_INSTANCE, pipeMode, maxInstances, outSize, inSize, timeout),
            std::tuple(0x40000003u, 6u | PIPE_REJECT_REMOTE_CLIENTS, 254u, 0u, 40u, 0u));
        if (instancesLeft == 0) {
            SetLastError(ERROR_NO_SYSTEM_RESOURCES);
            return INVALID_HANDLE_VALUE;
        }
        --instancesLeft;
        return m_createPipe.Next(name, openMode, pipeMode, maxInstances, outSize, inSize, timeout, attributes);
    }

    // The server's wait of three seconds runs out only when the test says so.
    BOOL TakePacket(HANDLE port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** overlapped, DWORD timeoutMs)
    {
        if (timeoutMs != 3000) {
            const BOOL result = m_takePacket.Next(port, bytes, key, overlapped, timeoutMs);
            packetsAtStop += *overlapped != nullptr;
            return result;
        }
        while (portError == 0) {
            const BOOL result = m_takePacket.Next(port, bytes, key, overlapped, 10);
            if (result || *overlapped) {
                return result;
            }
            if (m_silenceIsShort) {
                ++m_timeouts;
                return FALSE;
            }
        }
        SetLastError(portError);
        return FALSE;
    }

    std::atomic<bool> m_silenceIsShort = false;
    std::atomic<int> m_timeouts = 0;
    SIM_REDIRECT(_time64) m_time;
    SIM_REDIRECT(GetTickCount64) m_ticks;
    SIM_REDIRECT(CreateNamedPipeW) m_createPipe;
    SIM_REDIRECT(GetQueuedCompletionStatus) m_takePacket;
};

class PipeServerTest : public DriverTest {
protected:
    void SetUp() override
    {
        Attach();
        m_world.emplace(Module());
        OnEvent([](EventReport* report) { return Finish(report, true) == QNCE_SUCCESS; });
    }

    void StartWithInstances(int count)
    {
        m_world->instancesLeft = count;
        Start(kUserModeOnly);
        m_world->instancesLeft = 1000;
    }

    // Returns once the server has seen the connection.
    void ConnectAndStall(HookSender& staller)
    {
        ASSERT_TRUE(staller.Connect());
        m_world->AwaitSilence();
    }

    [[nodiscard]] bool IsLoggedSoon(std::string_view text) const
    {
        return Eventually([&] { return Logged(text); });
    }

    // The instance whose client leaves can then be neither offered again nor made anew.
    void BreakAnInstance()
    {
        ClearLog();
        m_world->instancesLeft = 0;
        const SIM_REDIRECT(ConnectNamedPipe) refuse(Module(), [](HANDLE, OVERLAPPED*) {
            SetLastError(ERROR_NO_SYSTEM_RESOURCES);
            return FALSE;
        });
        ASSERT_TRUE(HookSender().Connect());
        ASSERT_TRUE(IsLoggedSoon("Creaete pipe failed (1450)"));
    }

    std::optional<Surroundings> m_world;
};

TEST_F(PipeServerTest, AsManyInstancesServeAsWereCreated)
{
    StartWithInstances(1000);
    EXPECT_TRUE(Logged("Server: Creaete 255th pipe failed (231)"));
    EXPECT_TRUE(IsLoggedSoon("Server: Start, 254 pipe instances"));
    DLL(ORVANE_DeInitialize)();
    EXPECT_TRUE(Logged("Server: IOCP returned SHUTTING DOWN(254)"));

    StartWithInstances(1000);
    std::deque<HookSender> senders(254);
    for (HookSender& sender : senders) {
        ASSERT_TRUE(sender.Connect());
    }
    for (HookSender& sender : senders) {
        EXPECT_EQ(sender.Post(kReport).outcome, Outcome::Blocked);
    }
}

TEST_F(PipeServerTest, NoOtherProcessCanServeThePipe)
{
    // An instance made before the start would answer the senders that reach it: the start is refused instead.
    {
        sim::HookModule squatter;
        ASSERT_EQ(squatter.AddPipeInstance(), 0u);
        EXPECT_EQ(DLL(ORVANE_InitializeEx)(kUserModeOnly), QNCE_ERROR_UM_INIT);
        EXPECT_TRUE(Logged("Server: Creaete 1th pipe failed (5)"));
    }

    // One made while the server makes its own leaves it short of the limit: the start is refused too.
    {
        sim::HookModule squatter;
        int made = 0;
        const SIM_REDIRECT(CreateNamedPipeW)
            create(Module(), [&](LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outSize,
                                 DWORD inSize, DWORD timeout, SECURITY_ATTRIBUTES* attributes) {
                if (++made == 2) {
                    EXPECT_EQ(squatter.AddPipeInstance(), 0u);
                }
                return create.Next(name, openMode, pipeMode, maxInstances, outSize, inSize, timeout, attributes);
            });
        ClearLog();
        EXPECT_EQ(DLL(ORVANE_InitializeEx)(kUserModeOnly), QNCE_ERROR_UM_INIT);
        EXPECT_TRUE(Logged("Server: Creaete 254th pipe failed (231)"));
        EXPECT_TRUE(Logged("E [_UmCommSharedMemServerThread()]: Server: Another process holds instances of the pipe!"));
    }

    Start(kUserModeOnly);
    EXPECT_EQ(sim::HookModule().AddPipeInstance(), DWORD{ERROR_PIPE_BUSY});
}

TEST_F(PipeServerTest, AStartWaitsAWhileForTheNameToBeFreed)
{
    // On Windows the senders of a stopped server's instances hold the name until they close their ends. Under Wine the
    // test must hold it itself.
    UniqueHandle holder(CreateNamedPipeW(sim::PipeName(0).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE,
                                         PIPE_UNLIMITED_INSTANCES, 0, 40, 0, nullptr));
    ASSERT_TRUE(holder);
    const sim::Worker letGo([&] {
        Sleep(1000);
        holder.Reset();
    });

    Start(kUserModeOnly);
    EXPECT_EQ(HookSender().Post(kReport).outcome, Outcome::Blocked);
}

TEST_F(PipeServerTest, AClientThatConnectsBeforeTheInstanceIsOfferedIsServed)
{
    StartWithInstances(2);
    HookSender holder;
    for (const bool leavesAtOnce : {false, true}) {
        // Only a new instance takes a client before it is offered, and the other one is held.
        BreakAnInstance();
        ASSERT_TRUE(holder.Pipe() || holder.Connect());
        HookSender early;
        std::atomic<bool> announced = false;
        const SIM_REDIRECT(ConnectNamedPipe) connect(Module(), [&](HANDLE pipe, OVERLAPPED* overlapped) {
            if (!announced) {
                EXPECT_TRUE(early.Announce(early.Prepare(kReport)));
                if (leavesAtOnce) {
                    early.HangUp();
                }
                announced = true;
            }
            return connect.Next(pipe, overlapped);
        });

        m_world->instancesLeft = 1;
        m_world->AwaitSilence();
        EXPECT_EQ(WaitForSingleObject(early.Event(), sim::kPatienceMs), WAIT_OBJECT_0);
        EXPECT_EQ(sim::Peek<uint32_t>(early.Context(), 0), 0x00050005u);
        m_world->AwaitSilence();
    }
}

TEST_F(PipeServerTest, AStalledClientLosesItsInstanceAfterThreeSeconds)
{
    StartWithInstances(1);
    for (const bool readsNoDropReply : {false, true}) {
        ClearLog();
        HookSender staller;
        if (readsNoDropReply) {
            ASSERT_TRUE(staller.Announce(staller.Prepare({})));
            ASSERT_TRUE(IsLoggedSoon("Drop message"));
        } else {
            ConnectAndStall(staller);
        }

        m_world->seconds += 3;
        m_world->AwaitSilence();
        EXPECT_FALSE(Logged("recycled"));
        m_world->seconds += 1;
        m_world->AwaitSilence();
        EXPECT_TRUE(
            IsLoggedSoon(readsNoDropReply ? "Pipe[0], recycled from State= 3" : "Pipe[0], recycled from State= 1"));

        // The end of the aborted transfer must not be taken for a failure of the new connection.
        EXPECT_EQ(HookSender().Post(kReport).outcome, Outcome::Blocked);
        EXPECT_THAT(LogText(), Not(HasSubstr("Error Code")));
    }
}

TEST_F(PipeServerTest, StalledInstancesComeBackThoughTheServerIsNeverIdle)
{
    StartWithInstances(2);
    HookSender staller;
    ConnectAndStall(staller);

    HookSender busy;
    for (int second = 0; second < 8; ++second) {
        ++m_world->seconds;
        EXPECT_EQ(busy.Post(kReport).outcome, Outcome::Blocked);
    }
    ASSERT_TRUE(IsLoggedSoon("recycled from State= 1"));

    HookSender other;
    ASSERT_TRUE(busy.Connect());
    EXPECT_EQ(other.Post(kReport).outcome, Outcome::Blocked);
}

TEST_F(PipeServerTest, ARequestThatWaitedBehindASlowCallbackIsNotRecycled)
{
    HookSender patient;
    bool first = true;
    OnEvent([&](EventReport* report) {
        if (std::exchange(first, false)) {
            patient.Announce(patient.Prepare(kReport));
            m_world->seconds += 10;
        }
        return Finish(report, true) == QNCE_SUCCESS;
    });
    StartWithInstances(2);
    ConnectAndStall(patient);

    EXPECT_EQ(HookSender().Post(kReport).outcome, Outcome::Blocked);
    EXPECT_EQ(patient.Await().outcome, Outcome::Blocked);
}

TEST_F(PipeServerTest, ClientsThatVanishTakeNoInstanceWithThem)
{
    StartWithInstances(2);
    HookSender sender;
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(sender.Connect()) << GetLastError();
        if (round % 3 == 0) {
            sender.Announce(sender.Prepare({}));
        }
        sender.HangUp();
    }

    HookSender other;
    ASSERT_TRUE(sender.Connect());
    EXPECT_EQ(other.Post(kReport).outcome, Outcome::Blocked);
    EXPECT_EQ(sender.Post(kReport).outcome, Outcome::Blocked);
}

TEST_F(PipeServerTest, AClientThatLeavesOpensNoGapForAnotherProcess)
{
    StartWithInstances(1);
    std::atomic<int> made = 0;
    const SIM_REDIRECT(CreateNamedPipeW) count(Module(), [&](auto... arguments) {
        ++made;
        return count.Next(arguments...);
    });

    // Before and after the request. The next sender is served only once the instance is offered again.
    for (const bool announces : {false, true}) {
        HookSender leaving;
        ASSERT_TRUE(leaving.Connect());
        if (announces) {
            leaving.Announce(leaving.Prepare({}));
        }
        leaving.HangUp();
        EXPECT_EQ(HookSender().Post(kReport).outcome, Outcome::Blocked);
    }
    EXPECT_EQ(made, 0);
}

TEST_F(PipeServerTest, ABrokenInstanceIsMadeAnewByALaterPass)
{
    StartWithInstances(2);
    BreakAnInstance();
    m_world->AwaitSilence();

    m_world->instancesLeft = 1;
    m_world->AwaitSilence();
    EXPECT_TRUE(Logged("restored from Broken"));
    HookSender holder;
    ASSERT_TRUE(holder.Connect());
    EXPECT_EQ(HookSender().Post(kReport).outcome, Outcome::Blocked);
}

TEST_F(PipeServerTest, AServerThatCannotGoOnStopsTheHookModules)
{
    sim::HookModule hook;
    const auto expectEnd = [&](const std::string& error) {
        EXPECT_TRUE(IsLoggedSoon("<<< Server, Status = " + error));
        EXPECT_TRUE(Logged("E [_UmCommSharedMemServerThread()]: Server: Unrecoverable error(" + error));
        EXPECT_EQ(hook.ReadSignals(), (sim::HookSignals{.stop = true}));
        EXPECT_EQ(DLL(ORVANE_DeInitialize)(), QNCE_SUCCESS);
    };

    StartWithInstances(1);
    BreakAnInstance();
    m_world->ShortenSilences();
    expectEnd("258");

    StartWithInstances(1);
    m_world->portError = ERROR_ABANDONED_WAIT_0;
    expectEnd("735");
}

TEST_F(PipeServerTest, TheStopWaitsForEveryPendingOperationAndForNoSender)
{
    for (const bool byUnloading : {false, true}) {
        OnEvent([](EventReport*) { return false; });
        StartWithInstances(5);
        HookSender reading;
        HookSender writing;
        ASSERT_TRUE(writing.Announce(writing.Prepare({})));
        ConnectAndStall(reading);

        m_world->packetsAtStop = 0;
        byUnloading ? Unload() : static_cast<void>(DLL(ORVANE_DeInitialize)());
        EXPECT_EQ(m_world->packetsAtStop, 5);
        EXPECT_FALSE(HookSender().Connect());
    }
    EXPECT_THAT(LogText(), Not(HasSubstr("erminate ")));
}

TEST_F(PipeServerTest, SendersThatKeepComingCannotHoldTheStopUp)
{
    // Every event brings the next one, so the server's queue is never empty.
    std::deque<HookSender> senders(2);
    std::atomic<size_t> events = 0;
    OnEvent([&](EventReport*) {
        HookSender& next = senders[++events % 2];
        next.HangUp();
        if (WaitNamedPipeW(sim::PipeName(0).c_str(), 1)) {
            next.Announce(next.Prepare(kReport));
        }
        return false;
    });
    StartWithInstances(4);
    ASSERT_TRUE(senders[0].Announce(senders[0].Prepare(kReport)));
    ASSERT_TRUE(Eventually([&] { return events > 10; }));

    DLL(ORVANE_DeInitialize)();
    EXPECT_TRUE(Logged("<<< Server, Status = 0(0x0)"));
}

TEST_F(PipeServerTest, AFailedStartIsUndoneAndCanBeTriedAgain)
{
    const auto expectFailure = [&](const char* logged) {
        ClearLog();
        EXPECT_EQ(DLL(ORVANE_InitializeEx)(kUserModeOnly), QNCE_ERROR_UM_INIT);
        EXPECT_THAT(LogText(), HasSubstr(logged));
        EXPECT_FALSE(HookSender().Connect());
    };
    const auto refuse = [](auto...) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return 0;
    };
    const auto refuseHandle = [&](auto...) { return reinterpret_cast<HANDLE>(uintptr_t(refuse())); };

    {
        const SIM_REDIRECT(CreateEventW) fail(Module(), refuseHandle);
        expectFailure("Create UmInitEvent failed (1450)");
    }
    {
        const SIM_REDIRECT(CreateThread) fail(Module(), refuseHandle);
        expectFailure("Create QnUmEvtServer thread failed (1450)");
    }
    {
        const SIM_REDIRECT(SetThreadPriority) fail(Module(), refuse);
        expectFailure("[InitUmCommSharedMem()]: <<< status = 1450");
    }
    {
        const SIM_REDIRECT(CreateIoCompletionPort) fail(Module(), refuseHandle);
        expectFailure("IOCP created failed (1450)");
    }
    {
        int calls = 0;
        const SIM_REDIRECT(ConnectNamedPipe) fail(Module(), [&](HANDLE pipe, OVERLAPPED* overlapped) {
            return ++calls < 3 ? fail.Next(pipe, overlapped) : refuse();
        });
        expectFailure("Async connect name pipe failed (1450)");
    }
    m_world->instancesLeft = 0;
    expectFailure("[InitUmCommSharedMem()]: <<< status = 774");

    StartWithInstances(1);
    EXPECT_EQ(HookSender().Post(kReport).outcome, Outcome::Blocked);
}

using SharedMemTransportTest = SandboxTest;

TEST_F(SharedMemTransportTest, ALibraryMadeReportCanBeAnsweredUnlessTheLastStartFailed)
{
    const EventActionPtr action =
        AllocateEventActionOrvaneIEvent(_DuplicateEventReport(kReport.data(), kReport.size()));
    const auto replyAfterStartAndStop = [&](int instance) {
        SetInstanceIndex(instance);
        std::ignore = _InitUmSharedMemTransport([] {});
        _DeInitUmSharedMemTransport();
        return ORVANE_ReplyEventReport(action->pReport.get(), TRUE);
    };
    SetString(kSettingsKey, L"OrvaneLogFolder", Scratch());
    SetState(StateFlag::Initialized, true);
    const ScopeExit reset([] { SetState(StateFlag::Initialized, false); });

    EXPECT_EQ(replyAfterStartAndStop(0), QNCE_SUCCESS);
    EXPECT_EQ(replyAfterStartAndStop(/*one that has no pipe name*/ 10), QNCE_ERROR_FAILED);
    EXPECT_EQ(GetLastError(), 0xC0000001u);
}

} // namespace
} // namespace orvane::test
