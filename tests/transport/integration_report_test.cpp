#include "transport/integration_report.h"

#include "sim/redirect.h"
#include "tests/support/captured_log.h"
#include "tests/support/sandbox.h"
#include "transport/client_callbacks.h"

#include <orvane/events.h>

namespace orvane::test {
namespace {

using sim::Bytes;
using sim::Poke;
using testing::Contains;

constexpr uint64_t kValue = 0x1122334455667788;
constexpr uint64_t kFilterBits = 0x8000000000000003;

bool BuildPayload(uint32_t eventId, flatbuffers::FlatBufferBuilder& builder)
{
    builder.Finish(builder.CreateVector(std::vector<uint8_t>(91, static_cast<uint8_t>(eventId))));
    return true;
}

HeapPtr<EventReport> Wrap(uint32_t eventId)
{
    return CommonWrapEventReport(eventId, kValue, kFilterBits, BuildPayload);
}

using IntegrationReportTest = SandboxTest;

TEST_F(IntegrationReportTest, TheReportHoldsThePayloadAsBuiltAndIsZeroWhereNothingIsSaid)
{
    flatbuffers::FlatBufferBuilder builder;
    BuildPayload(33, builder);
    const Bytes payload = sim::CopyOf(builder.GetBufferPointer(), builder.GetSize());
    const auto size = static_cast<uint32_t>(payload.size());

    CapturedLog log;
    const HeapPtr<EventReport> report = Wrap(33);
    ASSERT_TRUE(report);
    EXPECT_THAT(log.Take(), Contains("40 [CommonWrapEventReport]: FlatBuffer size: " + std::to_string(size) + "\n"));

    SYSTEMTIME now;
    GetSystemTime(&now);
    EXPECT_EQ(report->stTime.wYear, now.wYear);

    Bytes expected(size + 456);
    Poke(expected, 0, std::array{35000000u, size + 456, 196u, 32768u});
    Poke(expected, 20, report->stTime);
    Poke(expected, 144, std::array{33u, 1u});
    Poke(expected, 156, kValue);
    Poke(expected, 164, kFilterBits);
    Poke(expected, 192, size);
    std::ranges::copy(payload, expected.begin() + 196);
    EXPECT_EQ(sim::CopyOf(report.get(), report->ulLength), expected);
}

TEST_F(IntegrationReportTest, APayloadThatCannotBeBuiltGivesNoReport)
{
    const PayloadBuilder failures[] = {
        [](uint32_t, flatbuffers::FlatBufferBuilder&) { return false; },
        [](uint32_t, flatbuffers::FlatBufferBuilder&) -> bool { throw std::bad_alloc(); },
    };
    for (const PayloadBuilder& build : failures) {
        CapturedLog log;
        EXPECT_FALSE(CommonWrapEventReport(0, 0, 1, build, L"wrapper"));
        EXPECT_THAT(log.Take(), Contains("20 [wrapper]: Prepare flatbuffer fail\n"));
    }
}

// The report is made here and freed by the library, so its release is watched in this program's own heap calls.
TEST_F(IntegrationReportTest, AReportThatTheClientDoesNotTakeIsFreedAtOnce)
{
    std::atomic<void*> watched = nullptr;
    std::atomic<bool> freed = false;
    const SIM_REDIRECT(free) release(GetModuleHandleW(nullptr), [&](void* block) {
        freed = freed || (block != nullptr && block == watched);
        release.Next(block);
    });
    const ScopeExit clear(ClearEventCallback);
    const auto refuse = [](uint32_t, EventReport*) -> uint8_t { return 0; };

    for (const bool registered : {false, true}) {
        if (registered) {
            ORVANE_RegisterCallbackFunction(ORVANE_CALLBACK_EVENT, reinterpret_cast<ORVANE_FUNCTION>(+refuse));
        }
        HeapPtr<EventReport> report = Wrap(0);
        watched = report.get();
        freed = false;

        CapturedLog log;
        PushEventToPRAX(std::move(report));
        EXPECT_TRUE(freed) << registered;
        EXPECT_THAT(log.Take(), Contains("40 [PushEventToPRAX]: QueueEventItemCallback() is failed! Drop this event. "
                                         "Cause: event queue is full or callback function failed.\n"));
    }
}

} // namespace
} // namespace orvane::test
