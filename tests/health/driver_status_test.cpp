#include "foundation/text.h"
#include "tests/health/health_test.h"
#include "version.h"

namespace orvane::test {
namespace {

using testing::HasSubstr;

using DriverStatus = HealthTest;

TEST_F(DriverStatus, WhatCannotBeReadIsMarkedAndTheDocumentStillComes)
{
    SetString(kParametersKey, L"BFCT", L"3");
    SetString(kParametersKey, L"BSR", std::wstring(50, L'x'));
    EXPECT_EQ(
        Document(),
        R"({"count":1,"status":[{"auto_reset_second":-1,"driver_name":"derure","driver_service_status":"RUNNING",)"
        R"("driver_version":"NULL","enable_bsod_loop_prevention":-1,"fail_count":0,"fail_count_threshold":-1,)"
        R"("reason":"Query registry failed","stop_code":-1}]})");
}

TEST_F(DriverStatus, EveryValueReachesItsMember)
{
    // Any file with a version will do for the driver's.
    std::filesystem::create_directory(Scratch() / L"drivers");
    std::filesystem::copy_file(ShippingDll(), Scratch() / L"drivers" / L"derure.sys");
    SIM_REDIRECT(GetSystemDirectoryW)
    directory(Module(), [&](wchar_t* buffer, UINT) {
        return static_cast<UINT>(std::wcslen(std::wcscpy(buffer, Scratch().c_str())));
    });
    m_serviceState = SERVICE_STOPPED;
    WriteBytes(m_countFile, {4, 0, 0, 0});
    SetDword(kParametersKey, L"BPSD", 600);
    SetDword(kParametersKey, L"BSW", 1);
    SetDword(kParametersKey, L"BFCT", 5);
    SetDword(kParametersKey, L"BSC", 0xC0000001);
    SetString(kParametersKey, L"BSR", L"\"\u00E9\"\n");

    EXPECT_EQ(
        Document(0xFFFFFFFD),
        R"({"count":1,"status":[{"auto_reset_second":600,"driver_name":"derure","driver_service_status":"STOPPED",)"
        R"("driver_version":")" ORVANE_VERSION_TEXT R"(.0",)"
        R"("enable_bsod_loop_prevention":1,"fail_count":4,"fail_count_threshold":5,)"
        "\"reason\":\"\\\"\xC3\xA9\\\"\\n\",\"stop_code\":-1073741823}]}");
}

TEST_F(DriverStatus, NamesEachStateOfTheService)
{
    const std::string names[] = {"NULL",          "STOPPED", "START_PENDING",
                                 "STOP_PENDING",  "RUNNING", "CONTINUE_PENDING",
                                 "PAUSE_PENDING", "PAUSED",  "NULL"};
    for (DWORD state = 0; state < std::size(names); ++state) {
        m_serviceState = state;
        EXPECT_THAT(Document(), HasSubstr(R"("driver_service_status":")" + names[state] + '"'));
    }
    m_serviceState.reset();
    EXPECT_THAT(Document(), HasSubstr(R"("driver_service_status":"NULL")"));
}

TEST_F(DriverStatus, TheSizeCountsTheNulAndIsAlwaysWrittenBack)
{
    FencedBuffer memory(24);
    char* buffer = static_cast<char*>(memory.Fence()) - 24;
    const struct {
        char* buffer;
        uint64_t size;
        uint32_t status;
    } cases[] = {{nullptr, 100, 0xE000000E},
                 {buffer + 1, 23, 0xE000000E},
                 {buffer, 24, 0x20000000},
                 {buffer, 1ull << 32, 0x20000000}};
    for (auto [output, size, status] : cases) {
        uint32_t noDrivers = 0;
        buffer[23] = 'x';
        EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(13, &noDrivers, 4, output, &size), status);
        EXPECT_EQ(size, 24u);
    }
    EXPECT_STREQ(buffer, R"({"count":0,"status":[]})");
}

TEST_F(DriverStatus, ALackOfMemoryFailsTheCallAndNeverShortensTheDocument)
{
    const std::string whole = Document();
    size_t failures = 0;
    for (size_t which = 1; !Heap().IsFailurePending(); ++which) {
        Heap().FailAllocation(which);
        const std::string document = Document();
        failures += document.empty();
        ASSERT_THAT(document, testing::AnyOf("", whole)) << "allocation " << which;
    }
    Heap().FailAllocation(0);
    EXPECT_GT(failures, 10u);
}

class StatusReport : public HealthTest {
protected:
    static constexpr auto kNoChange = R"({"Data":{}})";

    // In UTF-8; empty when the command fails.
    static std::string Report(uint64_t size = 2048)
    {
        std::wstring text(size / 2, L'x');
        const uint64_t sizeGiven = size;
        if (DLL(ORVANE_ExecuteCommand)(14, nullptr, 0, text.data(), &size) != 0x20000000) {
            return {};
        }
        EXPECT_EQ(size, sizeGiven);
        return Utf8FromWide(text.c_str());
    }

    static std::string WithStatus(const std::string& data)
    {
        return R"({"Data":)" + data + R"(,"DriverStatus":)" + Document() + '}';
    }
};

TEST_F(StatusReport, EachMemberComesOnceForEachChange)
{
    SetString(kParametersKey, L"ToleratedFail", L"2");
    EXPECT_EQ(Report(), WithStatus(R"({"DriverStartToleratedFail":"2"})"));
    EXPECT_EQ(Report(), kNoChange);

    SetString(kParametersKey, L"ToleratedFail", L"3");
    EXPECT_EQ(Report(), R"({"Data":{"DriverStartToleratedFail":"3"}})");
    DeleteValue(kParametersKey, L"ToleratedFail");
    EXPECT_EQ(Report(), kNoChange);
    SetString(kParametersKey, L"ToleratedFail", L"3");
    EXPECT_EQ(Report(), R"({"Data":{"DriverStartToleratedFail":"3"}})");

    m_serviceState = SERVICE_STOPPED;
    EXPECT_EQ(Report(), WithStatus("{}"));
    Start();
    DLL(ORVANE_DeInitialize)();
    EXPECT_EQ(Report(), kNoChange);
}

TEST_F(StatusReport, ChangesWaitForABufferThatIsLargeEnough)
{
    SetString(kParametersKey, L"ToleratedFail", L"2");
    SetString(kParametersKey, L"BSR", L"\u20AC");
    const std::string expected = WithStatus(R"({"DriverStartToleratedFail":"2"})");

    uint64_t size = 4096;
    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(14, nullptr, 0, nullptr, &size), 0xE000000E);
    EXPECT_EQ(size, 2 * expected.size() + 2);
    EXPECT_EQ(Report(size - 1), "");
    EXPECT_EQ(Report(size), expected);
}

TEST_F(StatusReport, NoChangeIsLostToAFailure)
{
    SetString(kParametersKey, L"ToleratedFail", L"\u00E9");
    uint64_t size = 0;
    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(14, nullptr, 0, nullptr, &size), 0xE0000001) << "not UTF-8 in the code page";

    DeleteValue(kParametersKey, L"ToleratedFail");
    size = 4096;
    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(14, nullptr, 0, FencedBuffer(0).Fence(), &size), 0xE0000001);

    for (DWORD which = 1;; ++which) {
        SetString(kParametersKey, L"ToleratedFail", std::to_wstring(which));
        SetDword(kParametersKey, L"BSC", which);
        const std::string expected = WithStatus(R"({"DriverStartToleratedFail":")" + std::to_string(which) + R"("})");

        Heap().FailAllocation(which);
        const std::string report = Report();
        const bool allocationsExhausted = Heap().IsFailurePending();
        Heap().FailAllocation(0);
        ASSERT_EQ(report.empty() ? Report() : report, expected) << "allocation " << which;
        if (allocationsExhausted) {
            break;
        }
    }
}

} // namespace
} // namespace orvane::test
