#include "tests/health/health_test.h"

#include <ctime>

namespace orvane::test {
namespace {

using std::filesystem::exists;
using testing::HasSubstr;

class SafetyNet : public HealthTest {
protected:
    // As a driver that has stopped itself leaves things.
    void Trip()
    {
        SetDword(kParametersKey, L"BSC", 1);
        SetDword(kParametersKey, L"BLUT", GetCurrentProcessId());
        WriteBytes(m_countFile, {3, 1, 0, 0, 9});
    }

    [[nodiscard]] bool IsStopCodeCleared() const { return GetDword(kParametersKey, L"BSC") == 0u; }
    [[nodiscard]] bool IsTimeRecorded() const { return GetDword(kParametersKey, L"BLUT") >= m_startTime; }

    [[nodiscard]] UniqueHandle LockCountFile() const
    {
        return UniqueHandle(CreateFileW(m_countFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    }

    const time_t m_startTime = std::time(nullptr);
};

TEST_F(SafetyNet, OnlyAValueInItsRangeIsStored)
{
    const struct {
        uint32_t command;
        const wchar_t* name;
        uint32_t lowest, highest, refusal;
    } settings[] = {
        {10, L"BFCT", 1, 255, 0xE0000043}, {11, L"BSW", 0, 1, 0xE0000009}, {12, L"BPSD", 300, 86400, 0xE0000043}};
    for (const auto& [command, name, lowest, highest, refusal] : settings) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Set(command, 1, lowest - 1), refusal);
        EXPECT_EQ(Set(command, 1, highest + 1), refusal);
        EXPECT_EQ(Set(command, 4, highest), 0xE0000009) << "no driver is addressed";
        EXPECT_EQ(GetDword(kParametersKey, name), std::nullopt);
        for (const uint32_t value : {lowest, highest}) {
            EXPECT_EQ(Set(command, 1, value), 0x20000000u);
            EXPECT_EQ(GetDword(kParametersKey, name), value);
        }
    }
    EXPECT_TRUE(Logged("[SetSafetyNetRangeRegValueDWORD] set BPSD to 299  is out of range [300, 86400]\n"));

    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServiceKey);
    for (const auto& setting : settings) {
        EXPECT_EQ(Set(setting.command, 1, setting.highest), 0xE0000001);
    }
}

TEST_F(SafetyNet, TheCountIsTheDriversElseTheFilesElseZero)
{
    EXPECT_THAT(Document(), HasSubstr(R"("fail_count":0,)"));
    Trip();
    EXPECT_THAT(Document(), HasSubstr(R"("fail_count":259,)"));

    Start();
    Driver().device.Answer(sim::ioctl::kGetFailureCount, 7);
    EXPECT_THAT(Document(), HasSubstr(R"("fail_count":7,)"));
    Driver().device.Refuse(sim::ioctl::kGetFailureCount);
    EXPECT_THAT(Document(), HasSubstr(R"("fail_count":259,)"));
}

TEST_F(SafetyNet, AFileThatIsShortOrLockedIsNoCount)
{
    WriteBytes(m_countFile, {3, 0, 0});
    EXPECT_THAT(Document(), HasSubstr(R"("fail_count":-1,)"));

    Trip();
    const UniqueHandle lock = LockCountFile();
    EXPECT_THAT(Document(), HasSubstr(R"("fail_count":-1,)"));
}

TEST_F(SafetyNet, TheFileLiesOnTheSystemsDriveAndIsNamedByTheLastReset)
{
    const struct {
        const wchar_t* system;
        DWORD lastReset;
        const char* line;
    } cases[] = {
        {L"D:\\WINNT\\system32", 0xFFFFFFFF, "Get path D:\\Windows\\System32\\4294967295.DAT\n"},
        {L":1:\\\\?\\e:\\f:", 0, "Get path :1:\\\\?\\e:\\Windows\\System32\\BLP_FC_FILE.DAT\n"},
        {L"\\\\server\\system32", 5, "Drive \\\\server\\system32 not found!\n"},
    };
    for (const auto& [system, lastReset, line] : cases) {
        SIM_REDIRECT(GetSystemDirectoryW)
        directory(Module(),
                  [&](wchar_t* buffer, UINT) { return static_cast<UINT>(std::wcslen(std::wcscpy(buffer, system))); });
        SetDword(kParametersKey, L"BLUT", lastReset);
        Document();
        EXPECT_THAT(LogText(), HasSubstr(line));
    }
}

TEST_F(SafetyNet, ARunningDriverIsAskedToLeaveAndTheFileGoesOnlyIfItRefuses)
{
    Trip();
    EXPECT_EQ(Reset(1), 0xE0000002);
    EXPECT_TRUE(Logged("E [ORVANE_ExecuteCommand]: Varo reset BSoD Loop fail: 0xe0000002\n"));
    EXPECT_FALSE(IsStopCodeCleared() || IsTimeRecorded());

    Start();
    EXPECT_EQ(Reset(1), 0x20000000u);
    EXPECT_EQ(Driver().device.Codes().back(), sim::ioctl::kLeaveSafetyNet);
    EXPECT_TRUE(exists(m_countFile) && IsStopCodeCleared() && IsTimeRecorded());

    Trip();
    Driver().device.Refuse(sim::ioctl::kLeaveSafetyNet);
    EXPECT_EQ(Reset(1), 0x20000000u);
    EXPECT_TRUE(!exists(m_countFile) && IsStopCodeCleared() && IsTimeRecorded());
}

TEST_F(SafetyNet, AStoppedDriverIsResetOnlyOnceItsFileIsGone)
{
    m_serviceState = SERVICE_STOPPED;
    Trip();
    {
        const UniqueHandle lock = LockCountFile();
        EXPECT_EQ(Reset(1), 0xE0000001);
        EXPECT_FALSE(IsStopCodeCleared() || IsTimeRecorded());
    }
    EXPECT_EQ(Reset(1), 0x20000000u);
    EXPECT_TRUE(!exists(m_countFile) && IsStopCodeCleared() && IsTimeRecorded());
    EXPECT_EQ(Reset(1), 0x20000000u) << "without a file";
}

TEST_F(SafetyNet, AValueThatCannotBeWrittenFailsTheResetButNotTheOtherValue)
{
    m_serviceState = SERVICE_STOPPED;
    for (const std::wstring_view refused : {L"BSC", L"BLUT"}) {
        Trip();
        SIM_REDIRECT(RegSetValueExW)
        set(Module(), [&](HKEY key, const wchar_t* name, auto... rest) -> LSTATUS {
            return name == refused ? ERROR_ACCESS_DENIED : set.Next(key, name, rest...);
        });
        EXPECT_EQ(Reset(1), 0xE0000001);
        EXPECT_EQ(IsStopCodeCleared(), refused != L"BSC");
        EXPECT_EQ(IsTimeRecorded(), refused != L"BLUT");
    }
}

} // namespace
} // namespace orvane::test
