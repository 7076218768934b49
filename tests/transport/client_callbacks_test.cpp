#include "transport/client_callbacks.h"

#include "sim/report_builder.h"
#include "tests/support/captured_log.h"
#include "tests/support/sandbox.h"

#include <orvane/events.h>

#include <nlohmann/json.hpp>

namespace orvane::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<std::string> g_narrow;
std::vector<std::wstring> g_wide;

BOOL TakeNarrow(const char* /*channel*/, uint64_t /*channelSize*/, const char* json, uint64_t jsonSize)
{
    g_narrow.emplace_back(json, jsonSize);
    return TRUE;
}

BOOL TakeWide(const wchar_t* /*channel*/, uint64_t /*channelSize*/, const wchar_t* json, uint64_t jsonSize)
{
    g_wide.emplace_back(json, jsonSize / sizeof(wchar_t));
    return TRUE;
}

using TelemetryTest = SandboxTest;

TEST_F(TelemetryTest, OnlyANullOrEmptyObjectOrArrayIsKeptBack)
{
    // The DLL's one document always has content, so this test sends through the linked-in copy.
    ASSERT_EQ(
        ORVANE_RegisterCallbackFunction(ORVANE_CALLBACK_TELEMETRY_A, reinterpret_cast<ORVANE_FUNCTION>(TakeNarrow)),
        QNCE_SUCCESS);
    ASSERT_EQ(ORVANE_RegisterCallbackFunction(ORVANE_CALLBACK_TELEMETRY_W, reinterpret_cast<ORVANE_FUNCTION>(TakeWide)),
              QNCE_SUCCESS);

    const struct {
        nlohmann::json document;
        std::string sent; // empty when nothing is
    } cases[] = {
        {nlohmann::json(), ""},
        {nlohmann::json::object(), ""},
        {nlohmann::json::array(), ""},
        {nlohmann::json(0), "0"},
        {nlohmann::json(""), R"("")"},
        {nlohmann::json(false), "false"},
        {nlohmann::json::array({nlohmann::json::object()}), "[{}]"},
    };
    for (const auto& [document, sent] : cases) {
        SCOPED_TRACE(document.dump());
        SendTelemetry("OrvaneTelemetry", L"OrvaneTelemetry", document);
        if (sent.empty()) {
            EXPECT_THAT(std::exchange(g_narrow, {}), IsEmpty());
            EXPECT_THAT(std::exchange(g_wide, {}), IsEmpty());
        } else {
            EXPECT_THAT(std::exchange(g_narrow, {}), ElementsAre(sent));
            EXPECT_THAT(std::exchange(g_wide, {}), ElementsAre(std::wstring(sent.begin(), sent.end())));
        }
    }
}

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
