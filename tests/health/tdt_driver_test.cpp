#include "tests/health/health_test.h"
#include "tests/support/tdt_setup.h"

namespace orvane::test {
namespace {

using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// The module's commands.
constexpr uint32_t kGetDriverStatus = 15;
constexpr uint32_t kResetDriverStatus = 16;
constexpr uint32_t kSetThreshold = 17;
constexpr uint32_t kSetPrevention = 18;
constexpr uint32_t kSetAutoReset = 19;

class TdtHealth : public HealthTest {
protected:
    void SetUp() override { AttachWithService(m_tdt.Library()); }

    // The module's calls of that command since the last look.
    std::vector<sim::TdtCall> TakeCalls(uint32_t command)
    {
        std::vector<sim::TdtCall> calls = m_tdt.script.TakeCalls();
        std::erase_if(calls, [&](const sim::TdtCall& call) { return call.command != command; });
        return calls;
    }

    TdtSetup m_tdt{Scratch() / L"product"};
};

TEST_F(TdtHealth, ItsEntryFollowsTheProductDriversAndExplainsTheStopCode)
{
    TdtSetup::ReportServiceRunning();
    const std::string reasons[] = {"STATUS_SUCCESS", "STATUS_STOPPED_BY_THRESHOLD", "STATUS_UNKNOWN_ERROR"};
    for (uint32_t stopCode = 0; stopCode < std::size(reasons); ++stopCode) {
        m_tdt.script.Answer(kGetDriverStatus,
                            {.reply = sim::MakeFlatTable({{0, stopCode}, {1, ~0u}, {2, 5u}, {5, 1u}, {6, 600u}})});
        const std::string entry =
            R"({"auto_reset_second":600,"driver_name":"qntdt","driver_service_status":"RUNNING","driver_version":"",)"
            R"("enable_bsod_loop_prevention":1,"fail_count":-1,"fail_count_threshold":5,"reason":")" +
            reasons[stopCode] + R"(","stop_code":)" + std::to_string(stopCode) + '}';

        EXPECT_EQ(Document(2), R"({"count":1,"status":[)" + entry + "]}");
        EXPECT_THAT(Document(3), AllOf(StartsWith(R"({"count":2,)"), HasSubstr("derure"), EndsWith(entry + "]}")));
    }
}

TEST_F(TdtHealth, EachSettingReachesTheModuleAlone)
{
    EXPECT_EQ(Set(10, 2, 1000), 0x20000000u);
    EXPECT_EQ(TakeCalls(kSetThreshold).at(0).Input().Scalar<uint32_t>(0), 1000u);
    EXPECT_EQ(Set(11, 2, 0x100), 0x20000000u);
    EXPECT_EQ(TakeCalls(kSetPrevention).at(0).Input().Scalar<uint8_t>(0), 1);
    EXPECT_EQ(Set(12, 2, 600), 0x20000000u);
    EXPECT_EQ(TakeCalls(kSetAutoReset).at(0).Input().Scalar<uint32_t>(0), 600u);
    EXPECT_EQ(GetDword(kParametersKey, L"BPSD"), std::nullopt);
}

TEST_F(TdtHealth, BothDriversAreTriedAndTheLaterFailureWins)
{
    EXPECT_EQ(Set(12, 3, 299), 0xE0000043);
    EXPECT_EQ(TakeCalls(kSetAutoReset).size(), 1u);
    EXPECT_EQ(Reset(3), 0xE0000002);
    EXPECT_EQ(TakeCalls(kResetDriverStatus).size(), 1u);

    m_tdt.script.Answer(kSetAutoReset, {.result = 1});
    m_tdt.script.Answer(kResetDriverStatus, {.result = 1});
    EXPECT_EQ(Set(12, 3, 299), 0xE0000001);
    EXPECT_EQ(Set(12, 3, 300), 0xE0000001);
    EXPECT_EQ(GetDword(kParametersKey, L"BPSD"), 300u);
    EXPECT_EQ(Reset(3), 0xE0000001);
    EXPECT_TRUE(Logged("E [ORVANE_ExecuteCommand]: TDT reset BSoD Loop fail\n"));
}

TEST_F(TdtHealth, BeforeWindows10ItsBitIsIgnored)
{
    SIM_REDIRECT(VerifyVersionInfoW) version(Module(), [](auto...) { return FALSE; });
    m_serviceState = SERVICE_STOPPED;

    EXPECT_EQ(Document(2), R"({"count":0,"status":[]})");
    EXPECT_EQ(Reset(2), 0xE0000009);
    EXPECT_EQ(Set(10, 2, 3), 0xE0000009);
    EXPECT_EQ(Reset(3), 0x20000000u);
    EXPECT_EQ(m_tdt.script.loads, 0);
}

} // namespace
} // namespace orvane::test
