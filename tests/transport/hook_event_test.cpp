#include "sim/hook_module/hook_module.h"
#include "sim/worker.h"
#include "tests/support/driver_test.h"

#include <deque>

namespace orvane::test {
namespace {

using sim::Answer;
using sim::Bytes;
using sim::HookSender;
using sim::Outcome;
using sim::Peek;
using sim::Poke;
using testing::HasSubstr;

// Its report starts 56 bytes into the context, and has 144.
const Bytes kReport = sim::DummyReport().Build();

Bytes Extension(uint32_t tag, std::vector<std::pair<uint32_t, uint64_t>> entries)
{
    constexpr uint32_t kFirstEntry = 22;

    Bytes extension;
    Poke(extension, 4, std::array{kFirstEntry, tag, static_cast<uint32_t>(entries.size())});
    for (size_t index = 0; index < entries.size(); ++index) {
        Poke(extension, kFirstEntry + 12 * index, entries[index].first);
        Poke(extension, kFirstEntry + 12 * index + 4, entries[index].second);
    }
    return extension;
}

ORVANE_STATUS ReplyEx(EventReport* report, bool block, const void* extension)
{
    return DLL(ORVANE_ReplyEventReportEx)(report, block, static_cast<const ReplyExtension*>(extension));
}

class HookEventTest : public DriverTest {
protected:
    void StartBlockingEverything()
    {
        Attach();
        OnEvent([](EventReport* report) { return Finish(report, true) == QNCE_SUCCESS; });
        Start(kUserModeOnly);
    }

    EventReport* Take(HookSender& sender)
    {
        sender.HangUp();
        EXPECT_TRUE(sender.Announce(sender.Prepare(kReport)));
        return NextEvent();
    }
};

TEST_F(HookEventTest, ASecondProcessGetsItsVerdictAndTheReplyExtension)
{
    const struct {
        bool block;
        Bytes extension;
        Answer expected;
    } cases[] = {
        {false, {}, {Outcome::Allowed}},
        {true, {}, {Outcome::Blocked}},
        {true, Extension(7, {{2, 1}, {1, 2}, {2, 3}, {1, 1ull << 40}, {2, 5}}), {Outcome::Blocked, 7, 1ull << 40}},
        {false, Extension(8, {{2, 1}}), {Outcome::Allowed, 8, 0}},
        {true, Extension(0, {{1, 9}}), {Outcome::Blocked}},
    };
    Start(kUserModeOnly);
    sim::HookModule hook;

    for (const auto& [block, extension, expected] : cases) {
        hook.BeginPosting(sim::FileReport(1, L"C:\\a.txt").Subject(hook.ProcessId()).Build());
        EventReport* report = NextEvent();
        EXPECT_EQ(report->SubjectProcessId, hook.ProcessId());
        EXPECT_EQ(ReplyEx(report, block, extension.empty() ? nullptr : extension.data()), QNCE_SUCCESS);
        DLL(ORVANE_ReleaseEventReport)(report);
        EXPECT_EQ(hook.FinishPosting().answers, std::vector{expected});
    }
}

TEST_F(HookEventTest, SeveralSendersAtOnceEachGetTheirOwnAnswer)
{
    constexpr uint32_t kRounds = 25;
    LogOnlyErrors();
    Start(0x40002);
    std::deque<sim::HookModule> hooks;
    for (uint32_t number = 0; number < 4; ++number) {
        hooks.emplace_back(1).BeginPosting(sim::DummyReport().Subject(number).Build(), kRounds);
    }

    // All four wait together, and are answered in the reverse of their order of arrival.
    for (uint32_t round = 1; round <= kRounds; ++round) {
        EventReport* const waiting[] = {NextEvent(), NextEvent(), NextEvent(), NextEvent()};
        for (auto report = std::rbegin(waiting); report != std::rend(waiting); ++report) {
            const uint64_t number = (*report)->SubjectProcessId;
            EXPECT_EQ(ReplyEx(*report, number % 2, Extension(round, {{1, number}}).data()), QNCE_SUCCESS);
            DLL(ORVANE_ReleaseEventReport)(*report);
        }
    }

    for (uint32_t number = 0; number < hooks.size(); ++number) {
        std::vector<Answer> expected;
        for (uint32_t round = 1; round <= kRounds; ++round) {
            expected.push_back({number % 2 ? Outcome::Blocked : Outcome::Allowed, round, number});
        }
        EXPECT_EQ(hooks[number].FinishPosting().answers, expected);
    }
}

TEST_F(HookEventTest, ASenderThatDoesNotWaitIsAllowedBeforeTheClientSeesItsEvent)
{
    Attach();
    HookSender sender;
    std::atomic<uint32_t> statusSeen = 0;
    OnEvent([&](EventReport* report) {
        statusSeen = Peek<uint32_t>(sender.Context(), 0);
        EXPECT_EQ(Finish(report, true), QNCE_SUCCESS);
        return true;
    });
    Start(kUserModeOnly);

    EXPECT_EQ(sender.Post(sim::DummyReport(EVENT_FLAG_BLOCKABLE).Build()).outcome, Outcome::Allowed);
    EXPECT_EQ(statusSeen, 0x00050000u);
}

TEST_F(HookEventTest, AnEventThatTheClientRefusesIsAllowed)
{
    Attach();
    OnEvent([](EventReport*) { return false; });
    Start(kUserModeOnly);

    EXPECT_EQ(HookSender().Post(kReport).outcome, Outcome::Allowed);
    EXPECT_TRUE(Logged("[_ProcessSharedMemEvent()]: <<< QueueEventItemCallback() is failed! Drop this event."));
}

TEST_F(HookEventTest, ASenderThatLiesIsTurnedAwayAndCostsNothing)
{
    enum Target {
        kRequest,
        kContext
    };
    StartBlockingEverything();
    HookSender sender(0, 8192);
    const auto section = [](DWORD protection) {
        return UniqueHandle(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, protection, 0, 8192, nullptr));
    };
    const UniqueHandle readOnly = section(PAGE_READONLY);
    const UniqueHandle withoutPages = section(PAGE_READWRITE | SEC_RESERVE);
    const auto word = [](uint32_t value) { return sim::CopyOf(&value, sizeof(value)); };
    const auto handle = [](auto value) { return sim::CopyOf(&value, 8); };

    const struct {
        Target target;
        size_t offset;
        Bytes lie;
        Outcome outcome;
        const char* logged;
    } cases[] = {
        {kRequest, 0, Bytes(12), Outcome::Ignored, "invalid request of 40 bytes"},
        {kRequest, 16, handle(0ll), Outcome::Ignored, "invalid request"},
        {kRequest, 16, handle(-1ll), Outcome::Ignored, "invalid request"},
        {kRequest, 24, handle(0ll), Outcome::Ignored, "invalid request"},
        {kRequest, 24, handle(-1ll), Outcome::Ignored, "invalid request"},
        {kRequest, 16, handle(0xFFFF0ll), Outcome::Dropped, "hComp[xffff0] failed(6)"},
        {kRequest, 24, handle(400000ll), Outcome::Dropped, "hSharedMem[400000] failed(6)"},
        {kRequest, 16, handle(GetCurrentThread()), Outcome::Dropped, "hComp[xfffffffe] failed(6)"},
        {kRequest, 16, handle(0xFFFFFFFFll), Outcome::Dropped, "hComp[xffffffff] failed(6)"},
        {kRequest, 24, handle(sender.Event()), Outcome::Dropped, "Map file view failed("},
        {kRequest, 24, handle(readOnly.Get()), Outcome::Dropped, "failed. Drop message"},
        {kRequest, 24, handle(withoutPages.Get()), Outcome::Dropped, "failed. Drop message"},
        {kRequest, 32, word(8192 - 64), Outcome::Dropped, "Offset: 0x1fc0, nContextAddrEnd: 0x2000, nLength: 0x2000"},
        {kRequest, 32, word(0xFFFFFFF0), Outcome::Dropped, "Offset: 0xfffffff0"},
        {kContext, 20, word(8192 - 55), Outcome::Dropped, "error! nEventAddrEnd: 0x2001, nLength: 0x2000"},
        {kContext, 20, word(0xFFFFFFF0), Outcome::Dropped, "error! nEventAddrEnd"},
        {kContext, 12, word(0xBAD), Outcome::Dropped, "PRE MID mismatch"},
        {kContext, 0, word(4), Outcome::Dropped, "Context= x4, Expected= x2"},
        {kContext, 20, word(143), Outcome::Dropped, "Duplicate report data failed"},
        {kContext, 24, word(4096), Outcome::Dropped, "Duplicate report data failed"},
        {kContext, 24, word(0xFFFFFFF0), Outcome::Dropped, "Duplicate report data failed"},
        {kContext, 56, word(1), Outcome::Dropped, "Duplicate report data failed"},
        {kContext, 60, word(145), Outcome::Dropped, "Duplicate report data failed"},
        {kContext, 60, word(0xFFFFFFF0), Outcome::Dropped, "Duplicate report data failed"},
    };

    // A good report that is within the section, but not within the context.
    sender.Prepare(kReport);
    std::ranges::copy(kReport, sender.Context() + 4096);

    for (const auto& [target, offset, lie, outcome, logged] : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(lie) << " at " << offset);
        ClearLog();
        Bytes request = sender.Prepare(kReport);
        std::ranges::copy(lie, (target == kRequest ? request.data() : sender.Context()) + offset);

        ASSERT_TRUE(sender.Announce(request));
        EXPECT_EQ(sender.Await().outcome, outcome);
        EXPECT_EQ(WaitForSingleObject(sender.Event(), 0), WAIT_TIMEOUT);
        EXPECT_THAT(LogText(), HasSubstr(logged));
        EXPECT_EQ(sender.Post(kReport).outcome, Outcome::Blocked);
    }
}

TEST_F(HookEventTest, ARequestOfAnotherLengthIsNotTaken)
{
    StartBlockingEverything();
    HookSender sender;
    for (const size_t length : {39, 41}) {
        Bytes request = sender.Prepare(kReport);
        request.resize(length);
        sender.Announce(request);
        EXPECT_EQ(sender.Await().outcome, Outcome::Ignored) << length;
    }
    EXPECT_EQ(sender.Post(kReport).outcome, Outcome::Blocked);
}

TEST_F(HookEventTest, AContextMayLieAnywhereThatItFits)
{
    StartBlockingEverything();
    HookSender sender(0, 8192);
    for (const uint32_t offset : {62, 8192 - 56 - 144}) {
        ASSERT_TRUE(sender.Announce(sender.Prepare(kReport, offset)));
        EXPECT_EQ(sender.Await().outcome, Outcome::Blocked) << offset;
    }
}

TEST_F(HookEventTest, ASenderCannotSpeakForAnotherProcess)
{
    StartBlockingEverything();
    const sim::HookModule victim;
    const SIM_REDIRECT(OpenProcess) openProcess(Module(), [](DWORD, BOOL, DWORD) -> HANDLE {
        ADD_FAILURE() << "a process was opened";
        return nullptr;
    });

    HookSender sender;
    Bytes request = sender.Prepare(kReport);
    Poke(request, 0, victim.ProcessId());
    Poke(sender.Context(), 4, victim.ProcessId());
    ASSERT_TRUE(sender.Announce(request));
    EXPECT_EQ(sender.Await().outcome, Outcome::Ignored);
}

TEST_F(HookEventTest, EveryReportThatASenderMakesIsMarkedAsAHookModules)
{
    Start(kUserModeOnly);
    HookSender sender;
    EventReport* report = Take(sender);
    EXPECT_EQ(report->ulFlags, sim::kWaitsForVerdict | EVENT_FLAG_FROM_UMH);
    EXPECT_EQ(Finish(report, true), QNCE_SUCCESS);
    EXPECT_EQ(sender.Await().outcome, Outcome::Blocked);
}

TEST_F(HookEventTest, ASenderLendsTheLibraryNoRightThatItsOwnHandleLacks)
{
    StartBlockingEverything();
    HookSender sender;
    // Handles of the sender's own event and section, which let it wait on the one and read the other.
    const auto narrowed = [](uint64_t value, DWORD access) {
        HANDLE copy = nullptr;
        EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy,
                                    access, FALSE, 0));
        return UniqueHandle(copy);
    };

    const struct {
        size_t offset;
        DWORD access;
        const char* logged;
    } cases[] = {
        {16, SYNCHRONIZE, "hComp["},
        {24, SECTION_MAP_READ, "hSharedMem["},
    };
    for (const auto& [offset, access, logged] : cases) {
        SCOPED_TRACE(logged);
        ClearLog();
        Bytes request = sender.Prepare(kReport);
        const UniqueHandle handle = narrowed(Peek<uint64_t>(request, offset), access);
        Poke(request, offset, reinterpret_cast<uint64_t>(handle.Get()));

        sender.HangUp();
        ASSERT_TRUE(sender.Announce(request));
        EXPECT_EQ(sender.Await().outcome, Outcome::Dropped);
        EXPECT_EQ(Peek<uint32_t>(sender.Context(), 0), 2u);
        EXPECT_THAT(LogText(), HasSubstr(logged));
        EXPECT_THAT(LogText(), HasSubstr("DuplicateHandle failed(5)"));
    }
    EXPECT_EQ(sender.Post(kReport).outcome, Outcome::Blocked);
}

TEST_F(HookEventTest, ASectionThatFaultsGetsTheDropReply)
{
    constexpr uint32_t kPage = 4096;
    const struct {
        uint32_t contextOffset;
        uint32_t missingPage;
        const char* logged;
    } cases[] = {
        {0, 0, "Mapped view exception! nEventAddrEnd: 0x38"},
        {0, 1, "Duplicate report data failed"},
        {0, 2, "Mapped view exception! nEventAddrEnd: 0x2138"},
        {kPage - 4, 0, "<<< AllocateEventActionSharedMem exception. Drop message"},
    };
    Attach();
    const Bytes report = sim::DummyReport().Set32(2 * kPage + 252, 1).Build();

    using Map = uint32_t(HANDLE, HANDLE, void**, ULONG_PTR, SIZE_T, void*, SIZE_T*, uint32_t, ULONG, ULONG);
    std::atomic<uint32_t> missing = 0;
    const sim::Redirect<"NtMapViewOfSection", Map> map(
        Module(), [&](HANDLE section, HANDLE process, void** base, auto... rest) {
            const uint32_t status = map.Next(section, process, base, rest...);
            DWORD old = 0;
            VirtualProtect(static_cast<char*>(*base) + missing * kPage, 1, PAGE_NOACCESS, &old);
            return status;
        });
    Start(kUserModeOnly);

    for (const auto& [contextOffset, missingPage, logged] : cases) {
        missing = missingPage;
        HookSender sender;
        ASSERT_TRUE(sender.Announce(sender.Prepare(report, contextOffset)));
        EXPECT_EQ(sender.Await().outcome, Outcome::Dropped);
        EXPECT_THAT(LogText(), HasSubstr(logged));
    }
}

TEST_F(HookEventTest, LengthsThatChangeAfterTheirCheckAreNotReadAgain)
{
    Start(kUserModeOnly);
    HookSender sender;
    const SIM_REDIRECT(calloc) allocate(Module(), [&](size_t count, size_t size) {
        if (Peek<uint32_t>(sender.Context(), 0) == 3) {
            Poke(sender.Context(), 24, 0x7FFFFFFF);
            Poke(sender.Context(), 60, 0x7FFFFFFF);
        }
        return allocate.Next(count, size);
    });

    EventReport* report = Take(sender);
    EXPECT_EQ(Peek<uint32_t>(sender.Context(), 60), 0x7FFFFFFFu);
    EXPECT_EQ(report->ulLength, kReport.size());
    EXPECT_EQ(Finish(report, true), QNCE_SUCCESS);
    EXPECT_EQ(sender.Await().outcome, Outcome::Blocked);
}

TEST_F(HookEventTest, WithoutMemoryTheEventIsDropped)
{
    LogOnlyErrors();
    StartBlockingEverything();
    HookSender sender;

    // The record, and then the copy of the report.
    for (const size_t allocation : {1, 2}) {
        Heap().FailAllocation(allocation);
        EXPECT_EQ(sender.Post(kReport).outcome, Outcome::Dropped);
    }
    EXPECT_EQ(sender.Post(kReport).outcome, Outcome::Blocked);
}

TEST_F(HookEventTest, TheClientOpensASenderThatTheLibraryMayNot)
{
    StartBlockingEverything();
    const SIM_REDIRECT(OpenProcess) openProcess(Module(), [](DWORD, BOOL, DWORD) -> HANDLE {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    });
    sim::HookModule hook;
    EXPECT_EQ(hook.Post(kReport).outcome, Outcome::Dropped);
    EXPECT_TRUE(Logged("OpenProcess failed(5) -> try OpenProcessCallback()."));

    const ORVANE_OPEN_PROCESS_CALLBACK open = [](uint32_t access, BOOL inherit, uint32_t processId, uint64_t) {
        return OpenProcess(access, inherit, processId);
    };
    DLL(ORVANE_RegisterCallbackFunction)(ORVANE_CALLBACK_OPEN_PROCESS, reinterpret_cast<ORVANE_FUNCTION>(open));
    EXPECT_EQ(hook.Post(kReport).outcome, Outcome::Blocked);
}

TEST_F(HookEventTest, ALateReplyLeavesTheSendersNextContextAlone)
{
    SetDword(kSettingsKey, L"EventTrackCapacity", 10);
    Start(kUserModeOnly);
    HookSender sender;
    EventReport* abandoned = Take(sender);
    EventReport* current = Take(sender);

    EXPECT_EQ(ReplyEx(abandoned, true, Extension(7, {{1, 9}}).data()), QNCE_ERROR_FAILED);
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_EQ(Peek<uint32_t>(sender.Context(), 0), 4u);
    EXPECT_EQ(WaitForSingleObject(sender.Event(), 0), WAIT_TIMEOUT);
    DLL(ORVANE_ReleaseEventReport)(abandoned);

    EXPECT_EQ(Finish(current, false), QNCE_SUCCESS);
    EXPECT_EQ(sender.Await(), Answer{Outcome::Allowed});

    // The two events have records of their own, so the second has not overwritten the failure of the first.
    DLL(ORVANE_DeInitialize)();
    const Bytes dump = ReadBytes(LogFolder() / L"OrvaneEventTrackSM.log");
    EXPECT_THAT(std::string(dump.begin(), dump.end()), HasSubstr(", 00000057\r\n"));
}

TEST_F(HookEventTest, AReplyThatCannotBeDeliveredFailsOnce)
{
    Start(kUserModeOnly);
    HookSender sender;
    const FencedBuffer unreadable(0);
    const auto expectFailure = [](EventReport* report, const void* extension) {
        EXPECT_EQ(ReplyEx(report, true, extension), QNCE_ERROR_FAILED);
        EXPECT_EQ(GetLastError(), 87u);
        EXPECT_EQ(Finish(report, true), QNCE_SUCCESS);
    };

    // The extension faults once the status word holds the verdict: the sender is woken all the same.
    expectFailure(Take(sender), unreadable.Fence());
    EXPECT_EQ(Peek<uint32_t>(sender.Context(), 0), 0x00050005u);
    EXPECT_EQ(WaitForSingleObject(sender.Event(), 0), WAIT_OBJECT_0);

    EventReport* outgrown = Take(sender);
    Poke(sender.Context(), 20, 0xFFFFFFFF);
    expectFailure(outgrown, nullptr);

    // The section's handle in the place of the event's.
    Bytes request = sender.Prepare(kReport);
    Poke(request, 16, Peek<uint64_t>(request, 24));
    sender.HangUp();
    ASSERT_TRUE(sender.Announce(request));
    expectFailure(NextEvent(), nullptr);
    EXPECT_EQ(WaitForSingleObject(sender.Event(), 0), WAIT_TIMEOUT);
}

TEST_F(HookEventTest, ASenderMayDieWhileItWaits)
{
    Start(kUserModeOnly);
    sim::HookModule dying;
    dying.BeginPosting(kReport);
    EventReport* orphan = NextEvent();
    dying.Kill();
    EXPECT_EQ(Finish(orphan, true), QNCE_SUCCESS);

    sim::HookModule next;
    next.BeginPosting(kReport);
    Finish(NextEvent(), true);
    EXPECT_EQ(next.FinishPosting().Count(Outcome::Blocked), 1u);
}

TEST_F(HookEventTest, TheSendersHandlesAreClosedExactlyOnce)
{
    constexpr int kRounds = 50;
    LogOnlyErrors();
    Start(kUserModeOnly);
    HookSender sender;
    std::atomic<int> closed = 0;
    const SIM_REDIRECT(CloseHandle) close(Module(), [&](HANDLE handle) {
        ++closed;
        return close.Next(handle);
    });

    // Each event also costs a handle of the sender's process.
    for (int round = 0; round < kRounds; ++round) {
        EventReport* report = Take(sender);
        // Not std::latch: with this toolchain's runtime its wait can miss the wake-up, and then waits for good.
        std::atomic<int> arrived = 0;
        const auto reply = [&](bool block) {
            ++arrived;
            while (arrived < 2) {
                SwitchToThread();
            }
            EXPECT_EQ(ReplyEx(report, block, nullptr), QNCE_SUCCESS);
        };
        {
            const sim::Worker other([&] { reply(true); });
            reply(false);
        }
        EXPECT_THAT(sender.Await().outcome, testing::AnyOf(Outcome::Allowed, Outcome::Blocked));
        DLL(ORVANE_ReleaseEventReport)(report);
    }
    EXPECT_EQ(closed, 3 * kRounds);

    DLL(ORVANE_ReleaseEventReport)(Take(sender));
    EXPECT_EQ(closed, 3 * kRounds + 3) << "after a release without a reply";
}

} // namespace
} // namespace orvane::test
