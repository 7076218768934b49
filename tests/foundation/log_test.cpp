#include "foundation/log.h"

#include "foundation/log_writer.h"
#include "foundation/text.h"
#include "sim/worker.h"
#include "tests/support/library.h"

#include <bit>
#include <list>

namespace orvane::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

constexpr uintmax_t kMegabyte = 1024 * 1024;

// The clock stands at 2031/12/31 23:45:07 UTC.
class LogTest : public SandboxTest {
protected:
    LogTest() { LogWritter_init(L"unit"); }
    ~LogTest() override { LogWritter_deinit(); }

    void Configure(uint32_t level, uint32_t maxKB = 0)
    {
        LogWritter_configure((Scratch() / L"orvane_.log").native(), level, true, maxKB);
    }

    std::filesystem::path File(int number, const wchar_t* day = L"20311231") const
    {
        wchar_t name[32];
        FormatWide(name, L"orvane_%s_%02d.log", day, number);
        return Scratch() / name;
    }

    void Fill(int number, uintmax_t size) const
    {
        WriteBytes(File(number), {});
        std::filesystem::resize_file(File(number), size);
    }

    // What the first file has received since the last call.
    std::string Take() const
    {
        const sim::Bytes bytes = ReadBytes(File(0));
        WriteBytes(File(0), {});
        return Utf8FromWide({reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2});
    }

    const HMODULE m_module = GetModuleHandleW(nullptr);
    int m_zoneMinutes = 0;

private:
    void UniversalTime(FILETIME* time)
    {
        const SYSTEMTIME now = {2031, 12, 0, 31, 23, 45, 7};
        SystemTimeToFileTime(&now, time);
    }

    BOOL LocalTime(const FILETIME* universal, FILETIME* local)
    {
        *local = std::bit_cast<FILETIME>(std::bit_cast<int64_t>(*universal) + m_zoneMinutes * int64_t{600'000'000});
        return TRUE;
    }

    SIM_REDIRECT(GetSystemTimeAsFileTime) m_clock { m_module, this, &LogTest::UniversalTime };
    SIM_REDIRECT(FileTimeToLocalFileTime) m_zone { m_module, this, &LogTest::LocalTime };
};

TEST_F(LogTest, ALineHasItsFieldsInOrderAndNamesOnlyTheFileOfItsSource)
{
    Configure(60);
    Take();
    char ids[32];
    std::snprintf(ids, sizeof(ids), "%04lu:%04lu", GetCurrentProcessId(), GetCurrentThreadId());

    Log(20, L"c:\\src/dir\\a.cpp", 12, L"F()", L"%s %hs %I64x", L"\u00e4\u4e2d", "narrow", 0x123456789A);
    EXPECT_EQ(Take(), "2031/12/31 23:45:07 GMT+00:00\t" + std::string(ids) +
                          "\t00\tE\t[F()]: \u00e4\u4e2d narrow 123456789a\t[a.cpp(12)]\r\n");

    LogContext{40, nullptr, 0, nullptr}(L"%d", 5);
    EXPECT_THAT(Take(), EndsWith("\tD\t[n/a]: 5\t[n/a(0)]\r\n"));
}

TEST_F(LogTest, ALevelTakesTheLetterAndTheNameOfTheNextRow)
{
    Configure(0);
    const std::tuple<uint32_t, std::string, std::string> cases[] = {
        {10, "F", "Critical"}, {15, "E", "Error"}, {30, "W", "Alert"}, {40, "D", "Debug"},
        {42, "D", "Trace"},    {43, "I", "Data"},  {75, "I", "Data"},
    };
    for (const auto& [level, letter, name] : cases) {
        LogWritter_setLogLevel(level);
        EXPECT_THAT(Take(), EndsWith("\tF\t[LogWritter_setLogLevel()]:  -+-+-+ 2031/12/31 23:45:07 "
                                     "Change logging level to:" +
                                     std::to_string(level) + "(" + name + ")  -+-+-+ \t[  (0)]\r\n"));
        Log(level, L"F", L"at the threshold");
        Log(level + 1, L"F", L"above it");
        EXPECT_THAT(Take(), EndsWith("\t" + letter + "\t[F]: at the threshold\t[  (0)]\r\n"));
    }
}

TEST_F(LogTest, TheOffsetIsTheZonesAlsoWhenTheLocalYearIsAnother)
{
    Configure(60);
    const std::pair<int, const char*> cases[] = {
        {-210, "2031/12/31 20:15:07 GMT-03:30\t"},
        {345, "2032/01/01 05:30:07 GMT+05:45\t"},
        {840, "2032/01/01 13:45:07 GMT+14:00\t"},
    };
    for (const auto& [minutes, start] : cases) {
        Take();
        m_zoneMinutes = minutes;
        Log(20, L"F", L"text");
        EXPECT_THAT(Take(), StartsWith(start));
    }
}

TEST_F(LogTest, NothingIsWrittenBetweenTheBannersOrAfterTheEnd)
{
    Configure(60);
    LogWritter_setEnable(false);
    EXPECT_THAT(Take(), EndsWith("]:  -+-+-+  unit,2031/12/31 23:45:07 Turn OFF logging -+-+-+ \t[  (0)]\r\n"));
    Log(10, L"F", L"paused");
    LogWritter_setLogLevel(20);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(LogWritter_getLogLevel(), 20u);

    LogWritter_deinit();
    Configure(60);
    Log(10, L"F", L"ended");
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(LogWritter_getLogLevel(), 0u);
}

TEST_F(LogTest, OnlyALongMessageNeedsTheHeapAndAVeryLongOneIsCut)
{
    Configure(60);
    bool heapIsFull = true;
    const SIM_REDIRECT(calloc) allocate(
        m_module, [&](size_t count, size_t size) { return heapIsFull ? nullptr : allocate.Next(count, size); });
    const auto written = [&](size_t length) {
        Log(20, L"F", L"%s", std::wstring(length, L'#').c_str());
        return std::ranges::count(Take(), '#');
    };

    EXPECT_EQ(written(1024), 1024);
    EXPECT_EQ(written(1025), 0);
    heapIsFull = false;
    EXPECT_EQ(written(1025), 1025);
    EXPECT_EQ(written(65536), 65536);
    EXPECT_EQ(written(70000), 65536);
}

TEST_F(LogTest, AMessageAboveTheThresholdIsNotFormattedAndOpensNoFile)
{
    Configure(20);
    const FencedBuffer unreadable(0);
    int opens = 0;
    const SIM_REDIRECT(_wfopen) open(m_module, [&](auto... arguments) {
        ++opens;
        return open.Next(arguments...);
    });

    Log(21, L"F", L"%s", unreadable.Fence());
    EXPECT_EQ(opens, 0);
    Log(20, L"F", L"text");
    EXPECT_EQ(opens, 1);
}

TEST_F(LogTest, EveryChannelKeepsTheLastErrorAlsoWhenItFails)
{
    const auto keepsLastError = [] {
        SetLastError(1234);
        Log(20, L"F", L"text");
        WriteOrvaneLogValue(L"text");
        _DebugOutput(L"text");
        return GetLastError() == 1234;
    };

    Configure(60);
    EXPECT_TRUE(keepsLastError());

    LogWritter_configure((Scratch() / L"no" / L"such" / L"a.log").native(), 60, true, 0);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSettingsKey);
    EXPECT_TRUE(keepsLastError());
    EXPECT_FALSE(std::filesystem::exists(Scratch() / L"no"));
    EXPECT_EQ(GetString(kSettingsKey, L"OrvaneLog"), std::nullopt);
}

TEST_F(LogTest, AFileIsLeftOnceItIsPastTheLimit)
{
    const std::pair<uint32_t, uintmax_t> limits[] = {{0, kMegabyte}, {1025, 1025 * 1024}, {102401, 100 * kMegabyte}};
    for (const auto& [maxKB, limit] : limits) {
        Fill(0, 0);
        Configure(60, maxKB);
        Fill(0, limit);
        Fill(1, limit);
        Fill(2, limit - 2);

        Log(20, L"F", L"still fits");
        const uintmax_t line = std::filesystem::file_size(File(0)) - limit;
        Log(20, L"F", L"moves over");

        EXPECT_NE(line, 0u) << maxKB;
        EXPECT_EQ(std::filesystem::file_size(File(0)), limit + line) << maxKB;
        EXPECT_EQ(std::filesystem::file_size(File(1)), limit) << maxKB;
        EXPECT_EQ(std::filesystem::file_size(File(2)), limit - 2 + line) << maxKB;
    }
}

TEST_F(LogTest, TheHundredthFileStartsAfreshAndANewDayBeginsOnlyWithARotation)
{
    for (int number = 0; number <= 99; ++number) {
        Fill(number, kMegabyte);
    }
    Configure(60);
    EXPECT_LT(std::filesystem::file_size(File(99)), 1000u);
    EXPECT_FALSE(std::filesystem::exists(File(100)));

    m_zoneMinutes = 60;
    Log(20, L"F", L"after midnight");
    EXPECT_FALSE(std::filesystem::exists(File(0, L"20320101")));
    Fill(99, kMegabyte + 1);
    Log(20, L"F", L"after midnight");
    EXPECT_TRUE(std::filesystem::exists(File(0, L"20320101")));
}

TEST_F(LogTest, ABareNameIsALogFileInTheCurrentFolder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(Scratch());
    LogWritter_configure(L"orvane_", 60, true, 0);
    std::filesystem::current_path(before);

    EXPECT_THAT(Take(), HasSubstr("Turn ON logging"));
}

TEST_F(LogTest, LinesOfSeveralThreadsStayWhole)
{
    Configure(60);
    Take();
    {
        // Longer than the buffer of a file, so that a line takes several writes.
        std::list<sim::Worker> threads;
        for (const wchar_t letter : {L'a', L'b', L'c', L'd'}) {
            threads.emplace_back([text = std::wstring(5000, letter)] {
                for (int count = 0; count < 25; ++count) {
                    Log(20, L"F", L"%s", text.c_str());
                }
            });
        }
    }

    const std::vector<LogLine> lines = ReadLogLines(Scratch());
    EXPECT_EQ(lines.size(), 100u);
    EXPECT_TRUE(std::ranges::all_of(lines, [](const LogLine& l) { return l.text == std::string(5000, l.text[0]); }));
}

TEST_F(LogTest, TheRegistryHoldsTheLastFailureAtAnyLength)
{
    WriteOrvaneLogValue(L"%s", std::wstring(2000, L'x').c_str());
    EXPECT_EQ(GetString(kSettingsKey, L"OrvaneLog"), std::wstring(2000, L'x'));

    WriteOrvaneLogValue(L"F(): %d", 7);
    EXPECT_EQ(GetString(kSettingsKey, L"OrvaneLog"), L"F(): 7");
}

TEST_F(LogTest, TheDebuggerGetsAMarkedCutAndNothingOfAFault)
{
    std::vector<std::wstring> sent;
    const SIM_REDIRECT(OutputDebugStringW) debugger(m_module, [&](const wchar_t* text) { sent.emplace_back(text); });
    const FencedBuffer unreadable(0);

    EXPECT_EQ(_DebugOutput(L"%d!", 42), 3);
    EXPECT_LT(_DebugOutput(L"%s", std::wstring(5000, L'x').c_str()), 0);
    EXPECT_EQ(_DebugOutput(L"%s", unreadable.Fence()), 0);
    EXPECT_THAT(sent, ElementsAre(L"42!", std::wstring(4091, L'x') + L"...\n"));
}

} // namespace
} // namespace orvane::test
