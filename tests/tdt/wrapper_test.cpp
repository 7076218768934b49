// The wrapper's operations and rules that no export reaches.

#include "tdt/wrapper_impl.h"
#include "tests/support/captured_log.h"
#include "tests/support/tdt_setup.h"

namespace orvane::test {
namespace {

using sim::MakeFlatTable;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

class TdtWrapperTest : public SandboxTest {
protected:
    ~TdtWrapperTest() override { m_wrapper.ReleaseTDT(); }

    void Load()
    {
        m_wrapper.SetCallbacks(kProductCallbacks);
        m_wrapper.SetWorkingFolder(Scratch().native());
        ASSERT_TRUE(m_wrapper.LoadTDT());
        m_tdt.script.TakeCalls();
    }

    std::optional<std::string> Version(TDTVersionKind kind, std::wstring_view patternFile = {})
    {
        std::string version;
        return m_wrapper.GetVersion(kind, version, patternFile) ? std::optional(version) : std::nullopt;
    }

    TdtSetup m_tdt{Scratch()};
    CapturedLog m_log;
    CTDTWrapperImpl m_wrapper;
};

TEST_F(TdtWrapperTest, NothingIsLoadedWithoutEveryCallbackAndAFolder)
{
    TDTProductCallbacks incomplete = kProductCallbacks;
    incomplete.pfnStopService = nullptr;
    EXPECT_FALSE(m_wrapper.SetCallbacks(incomplete));
    EXPECT_EQ(Version(TDTVersionKind::DriverImage), std::nullopt);
    EXPECT_THAT(m_log.Take(), ElementsAre("20 [CTDTWrapperImpl::GetVersion]: TDT callback not init"));

    EXPECT_TRUE(m_wrapper.SetCallbacks(kProductCallbacks));
    EXPECT_FALSE(m_wrapper.LoadTDT());
    EXPECT_THAT(m_log.Take(), ElementsAre("20 [CTDTWrapperImpl::LoadTDT]: GetWorkingFolder fail",
                                          "20 [CTDTWrapperImpl::ReleaseTDT]: Release TDT status fail: 1\n"));
    EXPECT_TRUE(m_wrapper.IsState(1));
}

TEST_F(TdtWrapperTest, OnlyTheLastReleaseFreesTheModule)
{
    Load();
    ASSERT_TRUE(m_wrapper.LoadTDT());
    m_wrapper.ReleaseTDT();
    EXPECT_FALSE(m_wrapper.ClearCallbacks());
    EXPECT_TRUE(m_tdt.script.IsLoaded());

    m_wrapper.ReleaseTDT();
    EXPECT_FALSE(m_tdt.script.IsLoaded());
    EXPECT_TRUE(m_wrapper.ClearCallbacks());
}

TEST_F(TdtWrapperTest, AStopLetsAFailedInitialisationBeTriedAgainButNotARefusedOne)
{
    Load();
    m_tdt.script.Answer(2, {3});
    EXPECT_FALSE(m_wrapper.Start());
    EXPECT_TRUE(m_wrapper.Stop());

    m_tdt.script.Answer(2, {20});
    EXPECT_FALSE(m_wrapper.Start());
    EXPECT_TRUE(m_wrapper.Stop());
    EXPECT_FALSE(m_wrapper.Start());
    EXPECT_THAT(m_tdt.script.TakeCommands(), ElementsAre(2, 2));
    EXPECT_THAT(m_log.Take(), Contains("20 [CTDTWrapperImpl::Init]: Init TDT status fail: 5"));
}

TEST_F(TdtWrapperTest, TheQueriesGiveTheModulesAnswersAndFailWithoutTheirField)
{
    EXPECT_EQ(Version(TDTVersionKind::Module), std::nullopt);
    EXPECT_THAT(m_log.Take(), IsEmpty());

    Load();
    EXPECT_EQ(Version(TDTVersionKind::Module), "2.0.1013");
    const std::string file(200, 'f');
    EXPECT_EQ(Version(TDTVersionKind::Pattern, WideFromUtf8(file)), "version of " + file);

    std::string text;
    m_tdt.script.Answer(20, {.reply = MakeFlatTable({{0, std::string("cut\0off", 7)}})});
    EXPECT_TRUE(m_wrapper.QueryString(text));
    EXPECT_EQ(text, "cut");

    uint32_t status = 0;
    m_tdt.script.Answer(10, {.reply = MakeFlatTable({{0, 17u}})});
    EXPECT_TRUE(m_wrapper.GetStatus(status));
    EXPECT_EQ(status, 17u);

    for (const uint32_t command : {6, 10, 20}) {
        m_tdt.script.Answer(command, {.reply = MakeFlatTable({})});
    }
    EXPECT_EQ(Version(TDTVersionKind::Tdt), std::nullopt);
    EXPECT_THAT(m_log.Take(), Contains("20 [CTDTWrapperImpl::GetVersion]: qntdt_getTDTVersion fail: 65545"));
    EXPECT_FALSE(m_wrapper.QueryString(text));
    EXPECT_TRUE(m_wrapper.GetStatus(status));
    EXPECT_EQ(status, 0u);
}

TEST_F(TdtWrapperTest, LogLevelsAreMappedToTheModules)
{
    Load();
    const std::pair<uint32_t, uint32_t> levels[] = {{0, 6},  {9, 6},  {10, 5}, {19, 5}, {20, 4}, {29, 4},
                                                    {30, 3}, {39, 3}, {40, 1}, {59, 1}, {60, 0}};
    for (const auto& [level, moduleLevel] : levels) {
        EXPECT_TRUE(m_wrapper.SetDebugLevel(level));
        const sim::TdtCall call = m_tdt.script.TakeCalls().at(0);
        EXPECT_EQ(call.command, 14u);
        EXPECT_EQ(call.Input().Scalar<uint32_t>(0).value_or(0), moduleLevel) << level;
    }
}

TEST_F(TdtWrapperTest, TheExceptionListIsResetOnlyWhileTheModuleRuns)
{
    Load();
    EXPECT_FALSE(m_wrapper.ExceptionByPID(TDTExceptionOperation::Reset, 8));
    EXPECT_THAT(m_log.Take(), Contains("20 [CTDTWrapperImpl::ExceptionByPID]: Set exception PID before running[2]: 8"));

    ASSERT_TRUE(m_wrapper.Start());
    EXPECT_TRUE(m_wrapper.ExceptionByPID(TDTExceptionOperation::Reset, 8));
    EXPECT_THAT(m_tdt.script.TakeCommands(), ElementsAre(2, 4, 13));

    m_tdt.script.Answer(5, {0xAB});
    EXPECT_FALSE(m_wrapper.Stop());
    EXPECT_TRUE(m_wrapper.IsState(7));
}

} // namespace
} // namespace orvane::test
