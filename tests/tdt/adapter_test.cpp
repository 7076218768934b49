#include "foundation/state.h"
#include "tdt/adapter.h"
#include "tdt/wrapper.h"
#include "tests/tdt/tdt_test.h"

namespace orvane::test {
namespace {

using sim::MakeFlatTable;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

std::vector<std::string> g_narrowTelemetry;
std::vector<std::wstring> g_wideTelemetry;

BOOL NarrowTelemetry(const char* channel, uint64_t channelSize, const char* json, uint64_t jsonSize)
{
    g_narrowTelemetry.push_back(std::string(channel, channelSize) + ' ' + std::string(json, jsonSize));
    return TRUE;
}

BOOL WideTelemetry(const wchar_t* channel, uint64_t channelSize, const wchar_t* json, uint64_t jsonSize)
{
    g_wideTelemetry.push_back(std::wstring(channel, channelSize / 2) + L' ' + std::wstring(json, jsonSize / 2));
    return TRUE;
}

class TdtAdapterTest : public TdtTest {
protected:
    TdtAdapterTest()
    {
        g_narrowTelemetry.clear();
        g_wideTelemetry.clear();
    }

    void Initialize()
    {
        Prepare();
        ASSERT_EQ(DLL(ORVANE_InitializeEx)(kUserModeAndTdt), QNCE_SUCCESS);
    }

    // The buffer ends at a fence, so that reading past its size faults.
    ORVANE_STATUS Execute(uint32_t command, const sim::Bytes& input)
    {
        return DLL(ORVANE_ExecuteCommand)(command, m_fenced.Place(input), input.size(), nullptr, nullptr);
    }

    FencedBuffer m_fenced{256};
};

TEST_F(TdtAdapterTest, TheEventsFilterLoadsAndStartsTheModuleAndStoppingExecutionFreesIt)
{
    SetDword(kSettingsKey, L"DebugLogFlags", 40);
    Initialize();
    EXPECT_EQ(DLL(ORVANE_StartExecute)(), 0x20000000u);
    EXPECT_THAT(LogText(), HasSubstr("D [TDTAdapter_Start]: Not config\nE [_ORVANE_StartExecuteTDT]: "
                                     "_ORVANE_StartExecuteTDT start fail"));
    EXPECT_EQ(Script().loads, 0);

    ASSERT_EQ(TdtSetup::Switch(true), 0x20000000u);
    const std::vector<sim::TdtCall> calls = Script().TakeCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].command, 2u);
    EXPECT_EQ(calls[2].Input().Scalar<uint32_t>(0), 1u);
    EXPECT_EQ(calls[2].Input().Text(1), (Scratch() / L"product\\pattern\\tdt_pattern.ptn").string());
    EXPECT_EQ(calls[2].Input().Scalar<uint32_t>(2), 65535u);
    EXPECT_EQ(calls[3].command, 4u);
    EXPECT_EQ(DLL(ORVANE_StartExecute)(), 0x20000000u);
    EXPECT_THAT(Script().TakeCommands(), IsEmpty());

    EXPECT_EQ(DLL(ORVANE_StopExecute)(), 0x20000000u);
    EXPECT_THAT(Script().TakeCommands(), ElementsAre(5, 3));
    EXPECT_FALSE(Script().IsLoaded());

    // The stop has cleared the filter, so setting it is a change again.
    ASSERT_EQ(TdtSetup::Switch(true), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), 0x20000000u);
    EXPECT_THAT(Script().TakeCommands(), ElementsAre(0, 1, 2, 4, 5, 3));
    EXPECT_FALSE(Script().IsLoaded());

    ASSERT_EQ(DLL(ORVANE_InitializeEx)(kUserModeAndTdt), 0x20000000u);
    ASSERT_EQ(TdtSetup::Switch(true), 0x20000000u);
    EXPECT_EQ(QueryStatus().WrapperState(), 12u);
}

TEST_F(TdtAdapterTest, InitialisationNeedsTheServiceAndTheModulesFile)
{
    static BOOL answer;
    static uint32_t state;
    Prepare();
    Register(8, +[](const wchar_t*, size_t, uint32_t* out) { return *out = state, answer; });

    for (const auto& service : {std::pair{TRUE, 1u}, {FALSE, 4u}}) {
        std::tie(answer, state) = service;
        ClearLog();
        EXPECT_EQ(DLL(ORVANE_InitializeEx)(kUserModeAndTdt), 0xE0000042u);
        EXPECT_THAT(LogText(), HasSubstr("E [TDTAdapter_Init]: qntdt is not running\n"
                                         "E [ORVANE_InitializeEx]: TDT_Init() failed!"));
    }

    TdtSetup::ReportServiceRunning();
    std::filesystem::rename(m_tdt.ModuleFile(), Scratch() / L"away");
    EXPECT_EQ(DLL(ORVANE_InitializeEx)(0x10004), 0xE0000042u);
    EXPECT_TRUE(Logged("Check QnSysTDT.dll fail"));

    std::filesystem::rename(Scratch() / L"away", m_tdt.ModuleFile());
    EXPECT_EQ(DLL(ORVANE_InitializeEx)(kUserModeAndTdt), 0x20000000u);
    EXPECT_EQ(TdtSetup::Switch(true), 0x20000000u);
}

TEST_F(TdtAdapterTest, WithoutTheTdtPartTheFilterIsRefused)
{
    Prepare();
    ASSERT_EQ(DLL(ORVANE_InitializeEx)(0x10002), 0x20000000u);
    EXPECT_EQ(TdtSetup::Switch(true), 0xE000002Bu);
    EXPECT_TRUE(Logged("E [TDTAdapter_Setup]: ReferenceTDT fail"));
    EXPECT_EQ(Script().loads, 0);
}

TEST_F(TdtAdapterTest, AFailedStartIsReportedAsTelemetryAndSwitchingOffStillFreesTheModule)
{
    const struct {
        uint32_t command;
        sim::TdtAnswer answer;
        std::string logged;
        std::string status;
        std::vector<uint32_t> atSwitchOff;
    } cases[] = {
        {2, {20}, "qntdt_init fail: 20", "Stop - With error code 5", {}},
        {2, {.faults = true}, "qntdt_init fail: 65539", "Stop - With error code 6", {}},
        {4, {22}, "Start TDT fail, OtherPMUInUsed", "Stop - PMU In Use", {3}},
        {4, {0x1F}, "Start TDT fail, 0x1f", "Stop - With error code 9", {3}},
    };
    Initialize();
    Register(12, NarrowTelemetry);

    for (const auto& test : cases) {
        SCOPED_TRACE(test.logged);
        Script().Answer(test.command, test.answer);
        EXPECT_EQ(TdtSetup::Switch(true), 0xE000002Bu);
        EXPECT_TRUE(Logged(test.logged));
        EXPECT_EQ(DLL(ORVANE_StartExecute)(), 0x20000000u);
        EXPECT_THAT(std::exchange(g_narrowTelemetry, {}), ElementsAre(HasSubstr(R"("Status":")" + test.status + '"')));

        Script().TakeCalls();
        EXPECT_EQ(TdtSetup::Switch(false), 0x20000000u);
        EXPECT_THAT(Script().TakeCommands(), ElementsAreArray(test.atSwitchOff));
        EXPECT_FALSE(Script().IsLoaded());
        Script().AnswerNormally(test.command);
    }
}

TEST_F(TdtAdapterTest, StartingExecutionTriesAgainAndBothTelemetryFunctionsHearOfIt)
{
    Initialize();
    Register(11, WideTelemetry);
    Register(12, NarrowTelemetry);
    Script().Answer(4, {22});
    EXPECT_EQ(TdtSetup::Switch(true), 0xE000002Bu);
    Script().TakeCalls();

    Script().AnswerNormally(4);
    Script().Answer(7, {.reply = MakeFlatTable({{0, "\xC3\xA9t\xE9"}})});
    EXPECT_EQ(DLL(ORVANE_StartExecute)(), 0x20000000u);
    EXPECT_THAT(Script().TakeCommands(), ElementsAre(4, 6, 7));
    EXPECT_THAT(g_narrowTelemetry, ElementsAre(R"(OrvaneTelemetry {"TDTStatus":{"Enable":true,"Engine":"4.2.0",)"
                                               "\"Pattern\":\"\u00E9t\uFFFD\",\"Status\":\"Running\"}}"));
    EXPECT_THAT(g_wideTelemetry, ElementsAre(LR"(OrvaneTelemetry {"TDTStatus":{"Enable":true,"Engine":"4.2.0",)"
                                             L"\"Pattern\":\"\u00E9t\uFFFD\",\"Status\":\"Running\"}}"));
}

TEST_F(TdtAdapterTest, ATelemetryFunctionThatFaultsOrRefusesCostsOnlyALogLine)
{
    Initialize();
    Register(12, +[] { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); });
    Register(11, WideTelemetry);
    EXPECT_EQ(DLL(ORVANE_StartExecute)(), 0x20000000u);
    EXPECT_TRUE(Logged("E [SendTelemetryA]: SendTelemetryA exception"));
    EXPECT_THAT(g_wideTelemetry,
                ElementsAre(LR"(OrvaneTelemetry {"TDTStatus":{"Enable":true,"Status":"Stop - With error code 1"}})"));

    Register(11, +[]() -> BOOL { return FALSE; });
    EXPECT_EQ(DLL(ORVANE_StartExecute)(), 0x20000000u);
    EXPECT_TRUE(Logged("E [SendTelemetryW]: SendTelemetryW fail"));
}

TEST_F(TdtAdapterTest, ExceptionProcessIdsReachOnlyARunningModule)
{
    uint32_t processId = 4242;
    Prepare();
    EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(0x12210008, &processId), 0xE0000009u);
    EXPECT_TRUE(Logged("Set TDT exception PID fail(4242)"));

    RunTdt();
    for (const auto& [configId, command] : {std::pair{0x12210008u, 11u}, {0x12210009u, 12u}}) {
        EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(configId, &processId), 0x20000000u);
        EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(configId, nullptr), 0xE0000009u);
        const std::vector<sim::TdtCall> calls = Script().TakeCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].command, command);
        EXPECT_EQ(calls[0].Input().Scalar<uint32_t>(0), 4242u);
    }

    Script().Answer(12, {7});
    EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(0x12210009, &processId), 0xE0000009u);
    EXPECT_TRUE(Logged("qntdt_delExceptionProcessId fail: 7"));
    EXPECT_TRUE(Logged("Remove TDT exception PID fail(4242)"));
}

TEST_F(TdtAdapterTest, TheTwoConfigurationCommandsPassTheirSettingsOn)
{
    RunTdt();
    EXPECT_EQ(Execute(16, MakeFlatTable({{0, "interval"}, {1, 250u}, {2, 9u}})), 0x20000000u);
    EXPECT_EQ(Execute(17, MakeFlatTable({{0, "profile"}, {1, "strict"}})), 0x20000000u);

    const std::vector<sim::TdtCall> calls = Script().TakeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].command, 21u);
    EXPECT_EQ(calls[0].Input().Text(0), "interval");
    EXPECT_EQ(calls[0].Input().Scalar<uint32_t>(1), 250u);
    EXPECT_EQ(calls[0].Input().Scalar<uint32_t>(2), std::nullopt);
    EXPECT_EQ(calls[1].command, 22u);
    EXPECT_EQ(calls[1].Input().Text(0), "profile");
    EXPECT_EQ(calls[1].Input().Text(1), "strict");

    Script().Answer(21, {.faults = true});
    EXPECT_EQ(Execute(16, MakeFlatTable({{0, "interval"}})), 0xE0000001u);
}

TEST_F(TdtAdapterTest, AConfigurationBufferThatIsIncompleteOrCutShortNeverReachesTheModule)
{
    RunTdt();
    EXPECT_EQ(Execute(16, MakeFlatTable({{1, 5u}})), 0xE0000001u);
    EXPECT_EQ(Execute(16, MakeFlatTable({{0, ""}, {1, 5u}})), 0xE0000001u);
    EXPECT_EQ(Execute(17, MakeFlatTable({{0, "a"}})), 0xE0000001u);
    EXPECT_EQ(Execute(17, MakeFlatTable({{0, "a"}, {1, ""}})), 0xE0000001u);
    EXPECT_EQ(Execute(17, MakeFlatTable({{1, "b"}})), 0xE0000001u);

    for (const uint32_t command : {16, 17}) {
        // The first string comes last in the buffer, and this one needs no padding.
        for (sim::Bytes cut = MakeFlatTable({{0, "abc"}, {1, "def"}}); !cut.empty();) {
            cut.pop_back();
            EXPECT_EQ(Execute(command, cut), 0xE0000001u) << cut.size();
        }
        EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(command, m_fenced.Fence(), 32, nullptr, nullptr), 0xE0000018u);
        EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(command, m_fenced.Fence(), UINT64_MAX, nullptr, nullptr), 0xE0000001u);
    }
    EXPECT_THAT(Script().TakeCommands(), IsEmpty());
}

// The switch's export calls the update function only when the filter changes, so these call it directly.
class TdtSwitchTest : public SandboxTest {
protected:
    TdtSwitchTest()
    {
        GetTDTWrapper().SetCallbacks(kProductCallbacks);
        GetTDTWrapper().SetWorkingFolder(Scratch().native());
        SetState(StateFlag::Initialized, true);
    }
    ~TdtSwitchTest() override { SetState(StateFlag::Initialized, false); }

    static bool Switch(bool on)
    {
        return TDTAdapter_ConfigUpdateFunction(EVENT_ID_TDT_REPORT, on, TDT_FILTER_DETECTIONS);
    }

    TdtSetup m_tdt{Scratch()};
};

TEST_F(TdtSwitchTest, EverySwitchOnHoldsAReferenceOfItsOwn)
{
    ASSERT_TRUE(Switch(true));
    ASSERT_TRUE(Switch(true));
    EXPECT_THAT(m_tdt.script.TakeCommands(), ElementsAre(0, 1, 2, 4));

    EXPECT_TRUE(Switch(false));
    EXPECT_THAT(m_tdt.script.TakeCommands(), ElementsAre(5, 3));
    EXPECT_TRUE(m_tdt.script.IsLoaded());
    EXPECT_TRUE(GetTDTWrapper().IsLoaded());
    EXPECT_TRUE(GetTDTWrapper().IsState(TDT_STATE_LOADED));

    // Nothing is left to stop, and the last reference goes.
    EXPECT_TRUE(Switch(false));
    EXPECT_THAT(m_tdt.script.TakeCommands(), IsEmpty());
    EXPECT_FALSE(m_tdt.script.IsLoaded());
    EXPECT_TRUE(GetTDTWrapper().IsState(TDT_STATE_CALLBACKS_SET));
}

} // namespace
} // namespace orvane::test
