#include "sim/hook_module/hook_module.h"
#include "sim/wmi.h"
#include "sim/worker.h"
#include "tests/support/driver_test.h"
#include "tests/support/tdt_setup.h"

#include <list>
#include <random>

namespace orvane::test {
namespace {

constexpr uint32_t kPortSenders = 3;
constexpr uint32_t kPortEventsEach = 1500;
constexpr uint32_t kPipeEventsEach = 400;
constexpr uint32_t kDetectionsEach = 200;
constexpr uint32_t kDeciders = 4;

constexpr wchar_t kProtectedFolder[] = L"C:\\Protected";

sim::Bytes Deletion(bool harmful, bool waits = true)
{
    return sim::FileReport(7, harmful ? L"C:\\Protected\\a\\file" : L"C:\\Elsewhere\\file")
        .Set32(40, waits ? sim::kWaitsForVerdict : 0)
        .Build();
}

ProtectedItemArray Folder(const std::wstring& path)
{
    ProtectedItemArray items = {.Count = 1};
    items.Items[0] = {.Type = 3, .Path = {path.c_str(), static_cast<uint32_t>(path.size()), 1}};
    return items;
}

class LoadTest : public DriverTest {
protected:
    void StartEverything()
    {
        LogOnlyErrors();
        Attach(m_tdt.Library());
        m_wmi.emplace(Module());
        TdtSetup::ReportServiceRunning();

        // Every report goes to two deciders, who then race to answer it.
        OnEvent([this](EventReport* report) {
            ++m_received[report->ulEventType == EVENT_TYPE_INTEGRATION ? report->Integration.ulEventId : 1];
            DLL(ORVANE_ReferenceEventReport)(report);
            m_work.Push(report);
            m_work.Push(report);
            return uint8_t{1};
        });
        Start(0x10007);

        const EventSetupConfig subscriptions = {.EventID = 0, .Version = 1, .SpecialFilter = 2};
        ASSERT_EQ(DLL(ORVANE_SetEventSendConfig2)(&subscriptions, sizeof(subscriptions)), QNCE_SUCCESS);
        ASSERT_EQ(TdtSetup::Switch(true), QNCE_SUCCESS);
    }

    void Decide()
    {
        while (EventReport* report = m_work.Pop(INFINITE).value()) {
            uint32_t harmful = 0;
            EXPECT_EQ(DLL(ORVANE_CheckEventValid)(report), QNCE_SUCCESS);
            EXPECT_EQ(DLL(ORVANE_ProtectionCheck)(report, &harmful), QNCE_SUCCESS);
            EXPECT_FALSE(ORVANE_FAILED(Finish(report, harmful != 0)));
            ++m_decided;
        }
    }

    void SendOverThePort(uint32_t seed)
    {
        std::mt19937 random(seed);
        for (uint32_t event = 0; event < kPortEventsEach; ++event) {
            const bool harmful = random() % 2 == 0;
            const bool waits = random() % 8 != 0;
            ASSERT_EQ(Driver().port.Ask(Deletion(harmful, waits)), harmful && waits ? sim::kBlock : sim::kAllow);
        }
    }

    void RaiseDetections()
    {
        for (uint32_t event = 0; event < kDetectionsEach; ++event) {
            m_wmi->RaiseInstanceEvent(sim::kSubscriptionNamespace,
                                      sim::InstanceCreated(L"__EventFilter", {{L"Name", L"persist"}}));
            m_tdt.script.Detect(TdtSetup::DetectionJson());
            Sleep(2);
        }
    }

    // Touches the neighbours of the protected folder and what lies in it, which changes no verdict.
    static void ChangeLists(const std::atomic<bool>& done)
    {
        for (uint32_t round = 0; !done; ++round) {
            const std::wstring path = kProtectedFolder + (round % 2 ? L"\\a" : std::to_wstring(round));
            ProtectedItemArray items = Folder(path);
            EXPECT_EQ(DLL(ORVANE_AddProtectedItems)(&items), QNCE_SUCCESS);
            EXPECT_EQ(DLL(ORVANE_RemoveProtectedItems)(&items), QNCE_SUCCESS);
        }
    }

    TdtSetup m_tdt{Scratch() / L"bin"};
    std::optional<sim::Wmi> m_wmi;
    sim::Channel<EventReport*> m_work;
    std::atomic<uint32_t> m_received[36] = {}; // the library's own by their event ID, and all others under 1
    std::atomic<uint32_t> m_decided = 0;
};

TEST_F(LoadTest, EverySenderGetsOneAnswerAndTheRightOne)
{
    sim::HookModule harmlessSender;
    sim::HookModule harmfulSender;
    ASSERT_NO_FATAL_FAILURE(StartEverything());
    const std::wstring folder = kProtectedFolder;
    ProtectedItemArray items = Folder(folder);
    ASSERT_EQ(DLL(ORVANE_AddProtectedItems)(&items), QNCE_SUCCESS);

    constexpr uint32_t kFromSenders = kPortSenders * kPortEventsEach + 2 * kPipeEventsEach;
    {
        std::atomic<bool> done = false;
        std::list<sim::Worker> threads;
        const ScopeExit endThreads([&] {
            done = true;
            for (uint32_t decider = 0; decider < kDeciders; ++decider) {
                m_work.Push(nullptr);
            }
        });

        for (uint32_t decider = 0; decider < kDeciders; ++decider) {
            threads.emplace_back([this] { Decide(); });
        }
        threads.emplace_back([&] { ChangeLists(done); });
        threads.emplace_back([this] { RaiseDetections(); });
        for (uint32_t seed = 1; seed <= kPortSenders; ++seed) {
            threads.emplace_back([this, seed] { SendOverThePort(seed); });
        }
        harmlessSender.BeginPosting(Deletion(false), kPipeEventsEach);
        harmfulSender.BeginPosting(Deletion(true), kPipeEventsEach);

        EXPECT_EQ(harmlessSender.FinishPosting().Count(sim::Outcome::Allowed), kPipeEventsEach);
        EXPECT_EQ(harmfulSender.FinishPosting().Count(sim::Outcome::Blocked), kPipeEventsEach);
        EXPECT_TRUE(Eventually([&] { return m_decided >= 2 * (kFromSenders + 2 * kDetectionsEach); }, 120'000));
    }
    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), QNCE_SUCCESS);

    EXPECT_EQ(m_received[1], kFromSenders);
    EXPECT_EQ(m_received[0], kDetectionsEach);
    EXPECT_EQ(m_received[34], kDetectionsEach);
    EXPECT_EQ(Driver().port.StrayReplies(), 0u);
    EXPECT_EQ(m_wmi->LiveObjects(), 0u);
    EXPECT_FALSE(sim::TdtScript::IsLoaded());
}

} // namespace
} // namespace orvane::test
