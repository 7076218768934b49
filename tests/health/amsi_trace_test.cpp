#include "sim/event_tracing.h"
#include "tests/support/driver_test.h"

namespace orvane::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Key;

constexpr auto kPath = L"C:\\traces\\amsi%d.etl";

class AmsiTrace : public DriverTest {
protected:
    AmsiTrace()
    {
        Attach();
        m_etw.emplace(Module());
    }

    static uint32_t Toggle(uint32_t enable, uint32_t megabytes = 25, const wchar_t* path = kPath)
    {
        sim::Bytes config;
        sim::Poke(config, 0, enable);
        sim::Poke(config, 4, megabytes);
        sim::Poke(config, 8, path);
        return DLL(ORVANE_ExecuteCommand)(6, config.data(), 0, nullptr, nullptr);
    }

    void LeaveSessionOfAnotherProcess() { m_etw->sessions[L"PRAXSession"] = {.handle = 9, .logFile = L"old"}; }

    std::optional<sim::EventTracing> m_etw;
};

TEST_F(AmsiTrace, StartsOnceWithTheProviderAndStopsByItsHandle)
{
    Start();
    ASSERT_EQ(Toggle(2), 0x20000000u);
    EXPECT_THAT(m_etw->TakeCalls(), ElementsAre("stop by name", "start", "enable"));

    const auto& session = m_etw->sessions.at(L"PRAXSession");
    ASSERT_TRUE(session.provider);
    EXPECT_EQ(session.provider->id,
              (GUID{0x5D2C5A5B, 0xFCE4, 0x4E0E, {0xAF, 0xF2, 0x11, 0x49, 0x0B, 0x2F, 0xF4, 0xD3}}));
    EXPECT_EQ(session.provider->level, 5);

    sim::Bytes properties(4216);
    const std::pair<size_t, uint32_t> fields[] = {{0, 4216},        {40, 2},     {44, 0x20000}, {60, 25},
                                                  {64, 0x10000008}, {112, 2168}, {116, 120}};
    for (const auto& [offset, value] : fields) {
        sim::Poke(properties, offset, value);
    }
    sim::Poke(properties, 24, session.provider->source);
    std::memcpy(&properties[2168], kPath, 2 * std::wcslen(kPath));
    EXPECT_EQ(session.properties, properties);

    EXPECT_EQ(Toggle(1), 0x20000000u);
    EXPECT_THAT(m_etw->TakeCalls(), IsEmpty());

    EXPECT_EQ(Toggle(0, 0, nullptr), 0x20000000u);
    EXPECT_EQ(Toggle(0), 0xE0000001);
    EXPECT_THAT(m_etw->TakeCalls(), ElementsAre("disable", "stop by handle", "stop by name"));
    EXPECT_THAT(m_etw->sessions, IsEmpty());
}

TEST_F(AmsiTrace, EachInstanceHasASessionThatOutlivesTheLibrary)
{
    const std::pair<uint32_t, const wchar_t*> instances[] = {
        {0x10001, L"PRAXSession"}, {0x40002, L"VOSKSession"}, {0x20002, L"KORLSession"}};
    for (const auto& [flags, name] : instances) {
        ASSERT_EQ(DLL(ORVANE_InitializeEx)(flags), 0x20000000u);
        EXPECT_EQ(Toggle(1), 0x20000000u);
        EXPECT_TRUE(m_etw->sessions.contains(name));
        DLL(ORVANE_DeInitialize)();
        EXPECT_EQ(Toggle(0), 0xE0000002);
    }
    Unload();
    EXPECT_EQ(m_etw->sessions.size(), 3u);
}

TEST_F(AmsiTrace, ASessionLeftByAnotherProcessIsStoppedOrReplaced)
{
    Start();
    LeaveSessionOfAnotherProcess();
    EXPECT_EQ(Toggle(0), 0x20000000u);
    EXPECT_THAT(m_etw->sessions, IsEmpty());

    LeaveSessionOfAnotherProcess();
    const std::wstring longPath = kPath + std::wstring(2000, L'x');
    EXPECT_EQ(Toggle(1, 25, longPath.c_str()), 0x20000000u);
    EXPECT_EQ(m_etw->sessions.at(L"PRAXSession").logFile, longPath.substr(0, 1023));
}

TEST_F(AmsiTrace, AFailedStartLeavesNoSessionAndCanBeTriedAgain)
{
    Start();
    for (const char* call : {"start", "enable"}) {
        m_etw->FailNext(call, ERROR_ACCESS_DENIED);
        EXPECT_EQ(Toggle(1), 0xE0000001);
        EXPECT_THAT(m_etw->sessions, IsEmpty());
        EXPECT_EQ(Toggle(1), 0x20000000u);
        EXPECT_EQ(Toggle(0), 0x20000000u);
    }
    EXPECT_TRUE(Logged("D [StartAMSITrace()]: StartTrace failed: 5\n"));
    EXPECT_TRUE(Logged("D [StartAMSITrace()]: Enabling provider failed: 5\n"));
}

TEST_F(AmsiTrace, AFailedStopForgetsTheSessionOnlyWhenItIsGone)
{
    Start();
    ASSERT_EQ(Toggle(1), 0x20000000u);
    m_etw->FailNext("stop by handle", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Toggle(0), 0xE0000001);

    m_etw->sessions.clear();
    m_etw->TakeCalls();
    EXPECT_EQ(Toggle(0), 0xE0000001);
    EXPECT_THAT(m_etw->TakeCalls(), ElementsAre("disable", "stop by handle"));

    EXPECT_EQ(Toggle(1), 0x20000000u);
    EXPECT_THAT(m_etw->sessions, ElementsAre(Key(L"PRAXSession")));
}

TEST_F(AmsiTrace, AStartNeedsAPathAndASize)
{
    Start();
    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(6, nullptr, 16, nullptr, nullptr), 0xE0000009);
    EXPECT_EQ(Toggle(1, 0), 0xE0000009);
    EXPECT_EQ(Toggle(1, 25, nullptr), 0xE0000009);
    EXPECT_TRUE(Logged("D [TogglePRAXTrace()]: Log path: (NULL),\nMaximumFileSize: 25\n"));
    EXPECT_THAT(m_etw->TakeCalls(), IsEmpty());
}

} // namespace
} // namespace orvane::test
