#include "transport/client_callbacks.h"

#include "sim/report_builder.h"
#include "tests/support/captured_log.h"
#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

using ClientCallbacksTest = SandboxTest;

TEST_F(ClientCallbacksTest, ADroppedEventIsLoggedForWhatDroppedIt)
{
    using Callback = uint8_t (*)(uint32_t, EventReport*);
    const Callback accept = [](uint32_t, EventReport*) -> uint8_t { return 1; };
    const Callback fault = [](uint32_t, EventReport*) -> uint8_t {
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
        return 1;
    };
    const struct {
        const char* what;
        sim::Bytes report;
        Callback callback;
        std::string line;
    } cases[] = {
        {"a reference outside the report", sim::DummyReport().Set32(120, 0x10000).Build(), accept,
         "20 [QueueEventItemCallback( )]: Event report is out of bounds, not delivered! ulEventType=0x400, "
         "ulLength=0x90."},
        {"a callback that faults", sim::DummyReport().Build(), fault,
         "20 [QueueEventItemCallback( )]: Invoke function pointer failed! Exception code is -1073741819."},
    };

    const ScopeExit clear(ClearEventCallback);
    for (const auto& [what, report, callback, line] : cases) {
        SCOPED_TRACE(what);
        ORVANE_RegisterCallbackFunction(ORVANE_CALLBACK_EVENT, reinterpret_cast<ORVANE_FUNCTION>(callback));
        const EventActionPtr action =
            AllocateEventActionOrvaneIEvent(_DuplicateEventReport(report.data(), report.size()));
        ASSERT_TRUE(action);

        CapturedLog log;
        EXPECT_FALSE(QueueEventItemCallback(ORVANE_EVENT_CLASS_REPORT, action.get()));
        EXPECT_EQ(log.Take(), std::vector{line});
    }
}

} // namespace
} // namespace orvane::test
