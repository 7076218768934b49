#include "transport/client_callbacks.h"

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

} // namespace
} // namespace orvane::test
