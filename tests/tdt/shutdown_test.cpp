// The module's thread and the client's threads against every way in which the module goes away.

#include "sim/worker.h"
#include "tests/tdt/tdt_test.h"

namespace orvane::test {
namespace {

using sim::TdtStop;
using testing::ElementsAre;

class TdtShutdownTest : public TdtTest {
protected:
    TdtShutdownTest()
    {
        LogOnlyErrors();
        Prepare();
    }

    // Returns once the stream flows.
    void RunStreaming()
    {
        OnEvent([this](EventReport*) {
            ++m_detections;
            return uint8_t{0};
        });
        Script().StreamDetections(TdtSetup::DetectionJson());
        const int before = m_detections;
        RunTdt();
        ASSERT_TRUE(Eventually([&] { return m_detections > before + 3; }));
    }

    std::vector<uint32_t> CommandsButThePatternQueries()
    {
        std::vector<uint32_t> commands = Script().TakeCommands();
        std::erase(commands, 7);
        return commands;
    }

    std::atomic<int> m_detections = 0;
};

TEST_F(TdtShutdownTest, StoppingWhileDetectionsStreamInLeavesTheModuleUnloaded)
{
    for (int round = 0; round < 4; ++round) {
        Script().stop = round % 2 ? TdtStop::JoinsThread : TdtStop::DoesNotWait;
        RunStreaming();
        if (round % 4 < 2) {
            EXPECT_EQ(DLL(ORVANE_StopExecute)(), QNCE_SUCCESS);
            ASSERT_FALSE(Script().IsLoaded());
        }
        EXPECT_EQ(DLL(ORVANE_DeInitialize)(), QNCE_SUCCESS);
        ASSERT_FALSE(Script().IsLoaded());
        EXPECT_THAT(CommandsButThePatternQueries(), ElementsAre(5, 3));
    }
    EXPECT_EQ(Script().loads, 4);
}

TEST_F(TdtShutdownTest, TheModuleMayAnswerACommandOnlyAfterADetectionHasGoneThrough)
{
    OnEvent([this](EventReport*) {
        m_detections += DLL(TDTAdapter_SetAutoReset)(1);
        return uint8_t{0};
    });
    RunTdt();
    for (const uint32_t command : {5, 16}) {
        Script().Before(command, [this] {
            Script().Detect(TdtSetup::DetectionJson());
            AwaitIdle();
        });
    }
    EXPECT_EQ(DLL(TDTAdapter_ResetDriverStatus)(), 1);
    EXPECT_EQ(TdtSetup::Switch(false), QNCE_SUCCESS);
    EXPECT_EQ(m_detections, 2);
}

TEST_F(TdtShutdownTest, AModuleThatDoesNotWaitForItsThreadIsFreedOnlyAfterTheClientsCallback)
{
    static std::atomic<bool> inCallback;
    std::atomic<bool> deinitialised = false;
    Register(
        5, +[](HMODULE module) {
            EXPECT_FALSE(inCallback);
            return FreeLibrary(module);
        });
    OnEvent([&](EventReport*) {
        inCallback = true;
        EXPECT_TRUE(Eventually([&] { return deinitialised.load(); }));

        // While the library waits for this callback, a command fails at once and loads nothing.
        EXPECT_TRUE(Eventually([] { return !DLL(TDTAdapter_SetAutoReset)(1); }));
        inCallback = false;
        return uint8_t{0};
    });
    Script().stop = TdtStop::DoesNotWait;
    Script().Before(3, [&] { deinitialised = true; });
    RunTdt();
    Script().Detect(TdtSetup::DetectionJson());
    ASSERT_TRUE(Eventually([] { return inCallback.load(); }));

    EXPECT_EQ(TdtSetup::Switch(false), QNCE_SUCCESS);
    EXPECT_FALSE(Script().IsLoaded());
    EXPECT_EQ(Script().loads, 1);
}

TEST_F(TdtShutdownTest, SwitchingOffFromTheCallbackDoesNotFreeTheModuleUnderItsOwnThread)
{
    OnEvent([](EventReport*) {
        EXPECT_EQ(TdtSetup::Switch(false), QNCE_SUCCESS);
        return uint8_t{0};
    });
    Script().stop = TdtStop::DoesNotWait;
    RunTdt();
    Script().Detect(TdtSetup::DetectionJson());
    AwaitIdle();
    EXPECT_THAT(Script().TakeCommands(), ElementsAre(7, 5, 3));
    EXPECT_TRUE(Script().IsLoaded());

    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), QNCE_SUCCESS);
    EXPECT_FALSE(Script().IsLoaded());
}

TEST_F(TdtShutdownTest, AnotherThreadsCommandIsNeitherStartedNorFreedByTheLifecycle)
{
    sim::Channel<bool> entered;
    sim::Channel<bool> mayReturn;
    Script().Before(16, [&] {
        entered.Push(true);
        mayReturn.Pop();
    });
    ASSERT_EQ(DLL(ORVANE_InitializeEx)(kUserModeAndTdt), QNCE_SUCCESS);
    {
        const sim::Worker caller([] { EXPECT_EQ(DLL(TDTAdapter_ResetDriverStatus)(), 1); });
        ASSERT_TRUE(entered.Pop());
        EXPECT_EQ(DLL(ORVANE_StartExecute)(), QNCE_SUCCESS);
        EXPECT_EQ(DLL(ORVANE_DeInitialize)(), QNCE_SUCCESS);
        EXPECT_TRUE(Script().IsLoaded());
        mayReturn.Push(true);
    }
    EXPECT_THAT(Script().TakeCommands(), ElementsAre(0, 1, 16));
    EXPECT_FALSE(Script().IsLoaded());
}

TEST_F(TdtShutdownTest, TheExportsNeverFailForWhatOtherThreadsDoToTheWrapper)
{
    std::atomic<bool> done = false;
    std::atomic<int> calls = 0;
    const auto hammer = [&] {
        for (; !done; ++calls) {
            EXPECT_EQ(DLL(TDTAdapter_SetAutoReset)(1), 1);
            Sleep(calls % 3);
        }
    };
    const sim::Worker callers[] = {sim::Worker(hammer), sim::Worker(hammer), sim::Worker(hammer)};
    const ScopeExit finish([&] { done = true; });

    EXPECT_TRUE(Eventually([&] { return calls > 60; }));
    RunStreaming();
    for (int round = 0; round < 10; ++round) {
        EXPECT_EQ(TdtSetup::Switch(false), QNCE_SUCCESS);
        EXPECT_EQ(TdtSetup::Switch(true), QNCE_SUCCESS);
    }
    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), QNCE_SUCCESS);
}

TEST_F(TdtShutdownTest, UnloadingTheLibraryStopsAndFreesARunningModule)
{
    RunStreaming();
    Unload();
    EXPECT_THAT(CommandsButThePatternQueries(), ElementsAre(5, 3));
    EXPECT_FALSE(Script().IsLoaded());
}

TEST_F(TdtShutdownTest, UnloadingGivesUpOnAModuleThatWaitsForItsThreadToEnd)
{
    // Spares the test most of the library's ten seconds.
    sim::Channel<bool> stopping;
    Script().Before(5, [&] { stopping.Push(true); });
    SIM_REDIRECT(WaitForSingleObject)
    impatient(Module(), [&](HANDLE object, DWORD timeoutMs) {
        return impatient.Next(object, timeoutMs == 10'000 && stopping.Pop() ? 500 : timeoutMs);
    });
    Script().stop = TdtStop::JoinsThread;
    RunTdt();
    Unload();
    EXPECT_THAT(Script().TakeCommands(), ElementsAre(5));
    EXPECT_TRUE(Logged("TDT stays loaded"));
    EXPECT_TRUE(FreeLibrary(GetModuleHandleW(L"qnsystdt.dll")));
}

TEST_F(TdtShutdownTest, TheProcessCanExitWhileDetectionsStreamIn)
{
    const auto exitWhileStreaming = [this] {
        Script().stop = TdtStop::JoinsThread;
        RunStreaming();
        ExitProcess(HasFailure() ? 1 : 42);
    };
    EXPECT_EXIT(exitWhileStreaming(), testing::ExitedWithCode(42), "");
}

TEST_F(TdtShutdownTest, NoFailedAllocationCrashesLeaksOrKeepsTheModuleLoaded)
{
    Register(12, +[]() -> BOOL { return TRUE; });
    Register(11, +[]() -> BOOL { return TRUE; });
    OnEvent([this](EventReport*) {
        ++m_detections;
        return uint8_t{0};
    });
    ASSERT_EQ(DLL(ORVANE_InitializeEx)(kUserModeAndTdt), QNCE_SUCCESS);

    // Each round fails a later allocation, until one round makes fewer than that.
    for (size_t which = 1; !Heap().IsFailurePending(); ++which) {
        m_detections = 0;
        Heap().FailAllocation(which);
        TDTDriverStatus status;
        DLL(TDTAdapter_QueryDriverStatus)(&status);
        DLL(ORVANE_StartExecute)();
        if (TdtSetup::Switch(true) == QNCE_SUCCESS) {
            Script().Detect(TdtSetup::DetectionJson());
            AwaitIdle();
        }
        TdtSetup::Switch(false);
        ASSERT_FALSE(Script().IsLoaded()) << which;
    }
    Heap().FailAllocation(0);
    EXPECT_EQ(m_detections, 1);
}

} // namespace
} // namespace orvane::test
