#include "sim/wmi.h"
#include "tests/support/library.h"

#include <flatbuffers/flatbuffers.h>
#include <wbemcli.h>

namespace orvane::test {
namespace {

using sim::kDefaultNamespace;
using sim::kSubscriptionNamespace;
using sim::Peek;
using sim::WmiStep;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr uint32_t kSuccess = 0x20000000;
constexpr uint32_t kUpdateFailed = 0xE000002B;

constexpr auto kSubscriptionQuery = L"root\\subscription: SELECT * FROM __InstanceCreationEvent";
constexpr auto kInstanceQuery = L"root\\default: SELECT * FROM __InstanceCreationEvent WITHIN 300";
constexpr auto kClassQuery = L"root\\default: SELECT * FROM __ClassOperationEvent WHERE __CLASS = "
                             L"\"__ClassModificationEvent\" Or __CLASS = \"__ClassCreationEvent\"";

struct Detection {
    uint32_t kind;
    std::wstring className, text, filter, consumer, path;
};

// The payload to the byte, by the vtable offsets that a client knows.
sim::Bytes Payload(uint32_t eventId, const Detection& detection, uint64_t timestamp)
{
    flatbuffers::FlatBufferBuilder builder;
    const auto always = [&](const std::wstring& text) {
        return builder.CreateVector(reinterpret_cast<const uint16_t*>(text.c_str()), text.size() + 1);
    };
    const auto unlessEmpty = [&](const std::wstring& text) { return text.empty() ? 0 : always(text); };
    const auto wmiNamespace = always(eventId == 0 ? kSubscriptionNamespace : kDefaultNamespace);
    const auto className = always(detection.className);
    const auto text = always(detection.text);
    const auto filter = unlessEmpty(detection.filter);
    const auto consumer = unlessEmpty(detection.consumer);
    const auto path = unlessEmpty(detection.path);

    auto start = builder.StartTable();
    builder.AddElement<uint32_t>(4, detection.kind, 0);
    builder.AddOffset(6, wmiNamespace);
    builder.AddOffset(8, className);
    builder.AddOffset(10, filter);
    builder.AddOffset(12, consumer);
    builder.AddOffset(16, path);
    builder.AddOffset(14, text);
    const flatbuffers::Offset<void> wmi = builder.EndTable(start);

    start = builder.StartTable();
    builder.AddOffset(10, wmi);
    builder.AddElement<uint32_t>(4, eventId, 0);
    builder.AddElement<uint64_t>(12, timestamp, 0);
    builder.Finish(flatbuffers::Offset<void>(builder.EndTable(start)));
    return sim::CopyOf(builder.GetBufferPointer(), builder.GetSize());
}

void ExpectReport(const sim::Bytes& report, uint32_t eventId, uint64_t filterBits, const Detection& detection)
{
    const auto size = Peek<uint32_t>(report, 192);
    ASSERT_EQ(report.size(), size + 456);
    EXPECT_EQ(Peek<uint32_t>(report, 8), 196u);
    EXPECT_EQ(Peek<uint32_t>(report, 12), 32768u);
    EXPECT_EQ(Peek<uint32_t>(report, 144), eventId);
    EXPECT_EQ(Peek<uint32_t>(report, 148), 1u);
    EXPECT_EQ(Peek<uint64_t>(report, 156), 0u);
    EXPECT_EQ(Peek<uint64_t>(report, 164), filterBits);

    const sim::Bytes payload = sim::CopyOf(&report[196], size);
    const auto timestamp = flatbuffers::GetRoot<flatbuffers::Table>(payload.data())->GetField<uint64_t>(12, 0);
    EXPECT_NE(timestamp, 0u);
    EXPECT_EQ(payload, Payload(eventId, detection, timestamp));
}

class WmiMonitor : public LibraryTest {
protected:
    WmiMonitor()
    {
        s_test = this;
        Load();
        m_wmi.emplace(Module());
        Start();
    }

    void TearDown() override
    {
        DLL(ORVANE_DeInitialize)();
        EXPECT_EQ(m_wmi->LiveObjects(), 0u);
        EXPECT_EQ(m_wmi->EventsInFlight(), 0u);
        EXPECT_EQ(m_wmi->OpenApartments(), 0);
        LibraryTest::TearDown();
    }

    static void Start()
    {
        EXPECT_EQ(DLL(ORVANE_InitializeEx)(0x10002), kSuccess);
        DLL(ORVANE_RegisterCallbackFunction)(1, reinterpret_cast<ORVANE_FUNCTION>(&OnEvent));
        EXPECT_EQ(DLL(ORVANE_StartExecute)(), kSuccess);
    }

    static uint32_t SetFilters(uint32_t eventId, uint64_t bits)
    {
        const EventSetupConfig record = {.EventID = eventId, .Version = 1, .SpecialFilter = bits};
        return DLL(ORVANE_SetEventSendConfig2)(&record, 32);
    }

    // The reports since the last call, once the monitor is done with every event.
    std::vector<sim::Bytes> TakeReports()
    {
        EXPECT_TRUE(Eventually([&] { return m_wmi->EventsInFlight() == 0; }));
        const ScopedLock lock(m_lock);
        return std::exchange(m_reports, {});
    }

    // The filter bits with which a new event filter in root\subscription is reported, or 0.
    uint64_t Probe()
    {
        m_wmi->RaiseInstanceEvent(kSubscriptionNamespace, sim::InstanceCreated(L"__EventFilter"));
        const std::vector<sim::Bytes> reports = TakeReports();
        return reports.empty() ? 0 : Peek<uint64_t>(reports[0], 164);
    }

    void BreakQueries()
    {
        m_wmi->BreakQueries(WBEM_E_CALL_CANCELLED);
        EXPECT_TRUE(Eventually([&] { return m_wmi->LiveObjects() == 0 && m_wmi->OpenApartments() == 0; }));
    }

    std::optional<sim::Wmi> m_wmi;

private:
    static uint8_t OnEvent(uint32_t, EventReport* report)
    {
        const ScopedLock lock(s_test->m_lock);
        s_test->m_reports.push_back(sim::CopyOf(report, Peek<uint32_t>(report, 4)));
        DLL(ORVANE_ReleaseEventReport)(report);
        return 1;
    }

    static inline WmiMonitor* s_test;
    CLockEvent m_lock;
    std::vector<sim::Bytes> m_reports;
};

TEST_F(WmiMonitor, EachGroupOfBitsStartsOneQueryAndDeInitializationEndsThemAll)
{
    EXPECT_EQ(SetFilters(0, 0x1C), kSuccess);
    EXPECT_EQ(SetFilters(1, 0x10), kSuccess);
    EXPECT_THAT(m_wmi->Queries(), IsEmpty()) << "no handler has these bits";

    EXPECT_EQ(SetFilters(0, 3), kSuccess);
    EXPECT_EQ(SetFilters(1, 4), kSuccess);
    EXPECT_EQ(SetFilters(1, 15), kSuccess);
    EXPECT_THAT(m_wmi->Queries(), ElementsAre(kSubscriptionQuery, kClassQuery, kInstanceQuery));
    EXPECT_THAT(LogText(), HasSubstr("D [wmi_thread]: Connected to root\\subscription WMI namespace"));

    ClearLog();
    EXPECT_EQ(SetFilters(0, 3), kSuccess);
    EXPECT_FALSE(Logged("Update WMI"));
    EXPECT_EQ(SetFilters(0, 2), kSuccess);
    EXPECT_TRUE(Logged("D [WMI_UpdateFunction]: Update WMI : 0, filter1, IsSet 0\n"));
    EXPECT_FALSE(Logged("filter2"));

    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), kSuccess);
    EXPECT_THAT(m_wmi->Queries(), IsEmpty());
    std::vector<std::string> released = m_wmi->Released();
    released.resize(5);
    EXPECT_THAT(released, ElementsAre("context", "text source", "enumerator", "services", "locator"));

    Start();
    EXPECT_EQ(SetFilters(0, 2), kSuccess);
    EXPECT_EQ(Probe(), 2u) << "the same bit starts the monitor again";
}

TEST_F(WmiMonitor, AnInstanceOfEachKindIsReportedWithItsNamesAndFilterBits)
{
    const struct {
        sim::WmiProperties properties;
        uint64_t filterBits;
        Detection expected;
    } cases[] = {
        {{{L"Name", L"Boot"}, {L"__PATH", L"\\\\PC\\f"}}, 3, {0, L"__EventFilter", {}, L"Boot", L"", L"\\\\PC\\f"}},
        {{{L"Name", L"Skript \u00e4"}}, 3, {1, L"ActiveScriptEventConsumer", {}, L"", L"Skript \u00e4"}},
        {{{L"Name", L"Run"}}, 3, {1, L"CommandLineEventConsumer", {}, L"", L"Run"}},
        {{{L"Filter", L"f"}, {L"Consumer", L"c"}, {L"__PATH", L"p"}},
         3,
         {2, L"__FilterToConsumerBinding", {}, L"f", L"c", L"p"}},
        {{{L"Name", 7}, {L"__PATH", 7}}, 3, {0, L"__EventFilter"}},
        {{{L"Name", L"unread"}, {L"__PATH", L"p"}}, 1, {3, L"__eventfilter", {}, L"", L"", L"p"}},
    };

    for (const uint32_t eventId : {0, 1}) {
        ASSERT_EQ(SetFilters(eventId, 3), kSuccess);
        for (auto [properties, filterBits, expected] : cases) {
            SCOPED_TRACE(expected.className);
            expected.text = L"<" + expected.className + L"/>";
            m_wmi->RaiseInstanceEvent(eventId == 0 ? kSubscriptionNamespace : kDefaultNamespace,
                                      sim::InstanceCreated(expected.className, properties));
            const std::vector<sim::Bytes> reports = TakeReports();
            ASSERT_EQ(reports.size(), 1u);
            ExpectReport(reports[0], eventId, filterBits, expected);
        }
    }
    EXPECT_TRUE(Logged("D [wrap_event_report]: FlatBuffer size: "));
}

TEST_F(WmiMonitor, EachBitSelectsItsOwnKinds)
{
    const struct {
        uint64_t mask;
        std::vector<std::pair<uint64_t, Detection>> expected;
    } cases[] = {
        {1, {{1, {0, L"__EventFilter", L"<__EventFilter/>"}}, {1, {3, L"Other", L"<Other/>"}}}},
        {2, {{2, {0, L"__EventFilter", L"<__EventFilter/>"}}}},
        {4, {{4, {4, L"New", L"<New/>"}}}},
        {8, {{8, {5, L"Changed", L"<Changed/>"}}}},
        {12, {{4, {4, L"New", L"<New/>"}}, {8, {5, L"Changed", L"<Changed/>"}}}},
        {0, {}},
    };

    for (const auto& [mask, expected] : cases) {
        SCOPED_TRACE(mask);
        ASSERT_EQ(SetFilters(1, mask), kSuccess);
        m_wmi->RaiseInstanceEvent(kDefaultNamespace, sim::InstanceCreated(L"__EventFilter"));
        m_wmi->RaiseInstanceEvent(kDefaultNamespace, sim::InstanceCreated(L"Other"));
        m_wmi->RaiseClassEvent(kDefaultNamespace, sim::ClassCreated(L"New"));
        m_wmi->RaiseClassEvent(kDefaultNamespace, sim::ClassModified(L"Changed"));

        const std::vector<sim::Bytes> reports = TakeReports();
        ASSERT_EQ(reports.size(), expected.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            ExpectReport(reports[i], 1, expected[i].first, expected[i].second);
        }
    }
    EXPECT_THAT(m_wmi->Queries(), ElementsAre(kInstanceQuery, kClassQuery)) << "threads outlast their bits";
    EXPECT_TRUE(Logged("New WMI Event: Not Match Filter\n"));
}

TEST_F(WmiMonitor, EventsAreReportedOnlyDuringExecution)
{
    ASSERT_EQ(SetFilters(0, 1), kSuccess);
    ASSERT_EQ(DLL(ORVANE_StopExecute)(), kSuccess);
    EXPECT_EQ(Probe(), 0u);
    EXPECT_TRUE(Logged("D [wmi_thread]: New WMI Event: Not start\n"));

    ASSERT_EQ(DLL(ORVANE_StartExecute)(), kSuccess);
    EXPECT_EQ(Probe(), 1u);
}

TEST_F(WmiMonitor, MalformedEventsAreDroppedAndIncompleteOnesReported)
{
    ASSERT_EQ(SetFilters(1, 15), kSuccess);
    const sim::WmiValue creation = L"__ClassCreationEvent";
    const struct {
        bool classEvent;
        sim::WmiProperties properties;
        const char* line;
    } dropped[] = {
        {false, {}, "E [UpdataData]: TargetInstance fail: 0x80041002\n"},
        {false, {{L"TargetInstance", L"text"}}, "WMI Event: Not need\n"},
        {false, {{L"TargetInstance", sim::Embedded({{L"__CLASS", 1}})}}, "WMI Event: Not need\n"},
        {true, {{L"__CLASS", 1}}, "E [UpdataData_ClassOperation]: Get Operation Class fail"},
        {true, {{L"__CLASS", L"__ClassDeletionEvent"}}, "Not support type: __ClassDeletionEvent"},
        {true, {{L"__CLASS", creation}}, "E [UpdataData_ClassOperation]: TargetInstance fail: 0x80041002\n"},
        {true, {{L"__CLASS", creation}, {L"TargetClass", sim::Embedded({})}}, "WMI Event: Not need\n"},
    };
    for (const auto& [classEvent, properties, line] : dropped) {
        ClearLog();
        (*m_wmi.*(classEvent ? &sim::Wmi::RaiseClassEvent : &sim::Wmi::RaiseInstanceEvent))(kDefaultNamespace,
                                                                                            {properties});
        EXPECT_THAT(TakeReports(), IsEmpty()) << line;
        EXPECT_THAT(LogText(), HasSubstr(line));
    }

    m_wmi->RaiseClassEvent(kDefaultNamespace, {{{L"__CLASS", creation}, {L"TargetClass", 0}}, std::nullopt});
    const std::vector<sim::Bytes> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    ExpectReport(reports[0], 1, 4, {4});
}

TEST_F(WmiMonitor, AFailedSetUpLeavesNothingBehindAndTheSameCallTriesAgain)
{
    const struct {
        WmiStep step;
        uint32_t status;
        std::string line;
    } cases[] = {
        {WmiStep::Initialize, 0xE0000032, "Failed to initialize COM library."},
        {WmiStep::Security, 0xE0000033, "Failed to initialize security."},
        {WmiStep::Locator, 0xE0000034, "Failed to create IWbemLocator object."},
        {WmiStep::Connect, 0xE0000035, "Could not connect."},
        {WmiStep::ProxyBlanket, 0xE0000036, "Could not set proxy blanket."},
        {WmiStep::Context, 0xE000003A},
        {WmiStep::ContextValue, 0xE000003A},
        {WmiStep::TextSource, 0xE000003B},
        {WmiStep::Query, 0xE0000037, "ExecNotificationQuery failes."},
    };

    for (const auto& [step, status, line] : cases) {
        SCOPED_TRACE(static_cast<int>(step));
        ClearLog();
        m_wmi->FailStep(step, E_ACCESSDENIED);
        EXPECT_EQ(SetFilters(0, 1), kUpdateFailed);
        EXPECT_EQ(m_wmi->LiveObjects(), 0u);
        EXPECT_EQ(m_wmi->OpenApartments(), 0);
        EXPECT_TRUE(Logged("E [WMI_UpdateFunction]: Setup WMI fail: " + std::to_string(static_cast<int>(status))));
        EXPECT_EQ(Logged("E [wmi_thread]: " + line + " Error code = 0x80070005"), !line.empty());
        EXPECT_EQ(Logged("Exit Thread: Do clear WMI"), step != WmiStep::Initialize);
    }
    EXPECT_TRUE(Logged("Update Conifg: 0, filter: 2, IsSet = 1 fail\n"));

    EventSetupConfig stored = {};
    ASSERT_EQ(DLL(ORVANE_GetEventSendConfig2)(&stored, 32), kSuccess);
    EXPECT_EQ(stored.SpecialFilter, 0u);

    m_wmi->FailNoStep();
    EXPECT_EQ(SetFilters(0, 2), kSuccess);
    EXPECT_EQ(Probe(), 2u) << "the bit that failed is off";
    EXPECT_EQ(SetFilters(0, 3), kSuccess);
    EXPECT_EQ(Probe(), 3u);
}

TEST_F(WmiMonitor, AThreadThatCannotBeMadeOrDoesNotAnswerFailsTheUpdate)
{
    {
        const SIM_REDIRECT(CreateThread) noThread(Module(), [](auto...) -> HANDLE {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        });
        EXPECT_EQ(SetFilters(0, 1), kUpdateFailed);
        EXPECT_TRUE(Logged("E [SetupWMI]: Create Thread Fail: 8\n"));
    }
    {
        // Both ten-second waits end as soon as the thread hangs.
        std::atomic<bool> hangs = false;
        m_wmi->OnStep([&](WmiStep) {
            hangs = true;
            return static_cast<HRESULT>(SleepEx(INFINITE, FALSE));
        });
        const SIM_REDIRECT(WaitForSingleObject) hurry(Module(), [&](HANDLE object, DWORD timeoutMs) {
            return WaitForSingleObject(object,
                                       timeoutMs == 10'000 && Eventually([&] { return hangs.load(); }) ? 0 : timeoutMs);
        });
        EXPECT_EQ(SetFilters(0, 1), kUpdateFailed);
        EXPECT_TRUE(Logged("E [SetupWMI]: WaitForSingleObject Fail: "));
        EXPECT_TRUE(Logged("E [RemoveWMI]: Wait WMI thread TerminateThread timeout\n"));
    }

    m_wmi->FailNoStep();
    EXPECT_EQ(SetFilters(0, 1), kSuccess);
    EXPECT_EQ(Probe(), 1u);
}

TEST_F(WmiMonitor, ABrokenQueryEndsItsThreadAndTheNextChangeStartsAnother)
{
    ASSERT_EQ(SetFilters(0, 1), kSuccess);
    BreakQueries();
    EXPECT_TRUE(Logged("E [wmi_thread]: pEnumerator->Next failes. Error code = 0x80041032"));

    m_wmi->FailStep(WmiStep::Connect, E_FAIL);
    EXPECT_EQ(SetFilters(0, 3), kUpdateFailed);
    m_wmi->FailNoStep();
    EXPECT_EQ(SetFilters(0, 3), kSuccess);
    EXPECT_EQ(Probe(), 3u) << "the failed start must not cost the bit that was on before it";

    BreakQueries();
    ASSERT_EQ(DLL(ORVANE_DeInitialize)(), kSuccess);
    Start();
    EXPECT_EQ(SetFilters(0, 2), kSuccess);
    EXPECT_EQ(Probe(), 2u) << "no bit of the dead thread may outlast the de-initialisation";
}

TEST_F(WmiMonitor, ASlotStartsAgainOnlyOnceItsLastThreadHasEnded)
{
    ASSERT_EQ(SetFilters(0, 1), kSuccess);

    // The thread whose query broke is slow to leave its apartment.
    std::atomic<bool> leaving = false;
    std::atomic<bool> left = false;
    const SIM_REDIRECT(CoUninitialize) slowly(Module(), [&] {
        leaving = true;
        Sleep(300);
        slowly.Next();
        left = true;
    });
    m_wmi->BreakQueries(WBEM_E_CALL_CANCELLED);
    ASSERT_TRUE(Eventually([&] { return leaving.load(); }));

    std::atomic<bool> startedAfterIt = false;
    m_wmi->OnStep([&](WmiStep step) {
        if (step == WmiStep::Initialize) {
            startedAfterIt = left.load();
        }
        return S_OK;
    });
    EXPECT_EQ(SetFilters(0, 3), kSuccess);
    EXPECT_TRUE(startedAfterIt);
    EXPECT_EQ(Probe(), 3u);

    m_wmi->FailNoStep();
    EXPECT_TRUE(Eventually([&] { return left.load(); }));
}

TEST_F(WmiMonitor, AFailedAllocationCostsOneEventAndNotTheThread)
{
    ASSERT_EQ(SetFilters(0, 1), kSuccess);

    size_t lost = 0;
    for (size_t which = 1; !Heap().IsFailurePending(); ++which) {
        Heap().FailAllocation(which);
        lost += Probe() == 0;
        ASSERT_THAT(m_wmi->Queries(), ElementsAre(kSubscriptionQuery));
    }
    Heap().FailAllocation(0);

    EXPECT_GT(lost, 0u);
    EXPECT_TRUE(Logged("E [wmi_thread]: Wrap WMI Event fail\n"));
    EXPECT_EQ(Probe(), 1u);
}

using WmiMonitorUnload = LibraryTest;

TEST_F(WmiMonitorUnload, UnloadingEndsTheThreadsWithoutForce)
{
    Load();
    const sim::Wmi wmi(Module());
    // As the real one does when it unloads a COM server.
    const SIM_REDIRECT(CoUninitialize) needsLoaderLock(Module(), [] { FreeLibrary(LoadLibraryW(L"wbemprox.dll")); });

    ASSERT_EQ(DLL(ORVANE_InitializeEx)(0x10002), kSuccess);
    const EventSetupConfig record = {.EventID = 1, .Version = 1, .SpecialFilter = 15};
    ASSERT_EQ(DLL(ORVANE_SetEventSendConfig2)(&record, 32), kSuccess);

    Unload();
    EXPECT_EQ(wmi.LiveObjects(), 0u);
    EXPECT_TRUE(Logged("Deinit WMI : 1\n"));
    EXPECT_FALSE(Logged("TerminateThread"));
}

} // namespace
} // namespace orvane::test
