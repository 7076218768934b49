#include "foundation/text.h"
#include "tests/tdt/tdt_test.h"

namespace orvane::test {
namespace {

using sim::MakeFlatTable;
using sim::Peek;
using testing::ElementsAre;
using testing::HasSubstr;

class TdtDetectionTest : public TdtTest {
protected:
    struct Releaser {
        void operator()(EventReport* report) const { DLL(ORVANE_ReleaseEventReport)(report); }
    };

    std::unique_ptr<EventReport, Releaser> Detect(const std::string& json)
    {
        Script().Detect(json);
        return {NextEvent(), {}};
    }

    // What the library logs for one notification, which must not become an event.
    std::vector<std::string> LinesFor(const std::function<void()>& notify)
    {
        AwaitIdle();
        ClearLog();
        notify();
        AwaitIdle();
        EXPECT_FALSE(HasEvent());

        std::vector<std::string> lines;
        for (const LogLine& line : LogLines()) {
            lines.push_back(line.level + (" [" + line.function) + "]: " + line.text);
        }
        return lines;
    }

    std::vector<std::string> LinesFor(int32_t type, const sim::Bytes& buffer)
    {
        return LinesFor([&] { Script().Notify({type, buffer}); });
    }
};

TEST_F(TdtDetectionTest, ADetectionReachesTheClientAsAValidIntegrationReport)
{
    RunTdt();
    const std::string json = TdtSetup::DetectionJson({{"process_name", R"("m\u00efner.exe")"}, {"more", "[1, {}]"}});
    LARGE_INTEGER before;
    QueryPerformanceCounter(&before);

    // The envelope is handed over with the flags of a report that waits for a verdict: the detection must clear them.
    std::atomic<int> envelopes = 0;
    const SIM_REDIRECT(calloc) allocate(Module(), [&](size_t count, size_t size) {
        void* block = allocate.Next(count, size);
        if (block && count == 1 && size > 456) {
            ++envelopes;
            sim::Poke(block, 40, EVENT_FLAG_SYNC | EVENT_FLAG_BLOCKABLE);
        }
        return block;
    });
    const auto report = Detect(json);
    EXPECT_EQ(envelopes, 1);

    EXPECT_EQ(DLL(ORVANE_CheckEventValid)(report.get()), 0x20000000u);
    EXPECT_EQ(Peek<uint32_t>(report.get(), 4), Peek<uint32_t>(report.get(), 192) + 456);
    EXPECT_EQ(Peek<uint32_t>(report.get(), 12), 32768u);
    EXPECT_EQ(Peek<uint32_t>(report.get(), 40), 0u);
    EXPECT_EQ(Peek<uint32_t>(report.get(), 144), 34u);
    EXPECT_EQ(Peek<uint64_t>(report.get(), 164), 1u);
    EXPECT_EQ(report->SubjectProcessId, 1234u);
    EXPECT_EQ(report->SubjectThreadId, 5678u);

    const sim::FlatTable root = TdtSetup::Payload(report.get());
    EXPECT_EQ(root.Scalar<uint32_t>(0), 34u);
    EXPECT_GE(root.Scalar<int64_t>(4), before.QuadPart);
    const sim::FlatTable detection = root.Child(15);
    EXPECT_EQ(detection.Text(0), "C:\\Temp\\miner.exe");
    EXPECT_EQ(detection.Text(1), "m\u00efner.exe");
    EXPECT_EQ(detection.Scalar<uint64_t>(2), 1700000000123u);
    EXPECT_EQ(detection.Scalar<uint64_t>(3), 1700000009876u);
    EXPECT_EQ(detection.Text(4), "1.207.00");
    EXPECT_EQ(detection.Text(5), "cryptomining");
    EXPECT_EQ(detection.Scalar<double>(6), 0.75);
    EXPECT_EQ(detection.Text(7), json);

    EXPECT_EQ(DLL(ORVANE_ReplyEventReport)(report.get(), FALSE), 0x20000000u);
}

TEST_F(TdtDetectionTest, NumbersOfEveryKindAreConverted)
{
    const struct {
        std::string number;
        uint64_t id;
        std::optional<uint64_t> timestamp;
        std::optional<double> severity;
    } cases[] = {
        {"0", 0, std::nullopt, std::nullopt},
        {"3", 3, 3, 3.0},
        {"4294967297", 1, 4294967297, 4294967297.0},
        {"-2", 0xFFFFFFFE, 0xFFFFFFFFFFFFFFFE, -2.0},
        {"18446744073709551615", 0xFFFFFFFF, UINT64_MAX, 0x1p64},
        {"12.9", 0, 12, 12.9},
        {"-12.9", 0, 0xFFFFFFFFFFFFFFF4, -12.9},
        {"1e19", 0, 10'000'000'000'000'000'000u, 1e19},
        {"1e300", 0, UINT64_MAX, 1e300},
        {"-1e300", 0, 0x8000000000000000, -1e300},
    };
    RunTdt();

    for (const auto& [number, id, timestamp, severity] : cases) {
        SCOPED_TRACE(number);
        const auto report =
            Detect(TdtSetup::DetectionJson({{"pid", number}, {"start_timestamp", number}, {"severity", number}}));
        const sim::FlatTable detection = TdtSetup::Payload(report.get()).Child(15);
        EXPECT_EQ(report->SubjectProcessId, id);
        EXPECT_EQ(detection.Scalar<uint64_t>(2), timestamp);
        EXPECT_EQ(detection.Scalar<double>(6), severity);
    }
}

TEST_F(TdtDetectionTest, OnlyTheDetectionsOwnMembersAreRead)
{
    RunTdt();
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    std::string json = TdtSetup::DetectionJson({{"pid", R"("1234")"}, {"tid", "[7]"}, {"z", R"({"tid": 8})"}});
    json.insert(json.size() - 1, R"(, "other": {"pid": 9, "detection": {}}, "deep": )" + deep);

    const auto report = Detect(json + '\0' + "not read");
    EXPECT_EQ(report->SubjectProcessId, 0u);
    EXPECT_EQ(report->SubjectThreadId, 0u);
    EXPECT_TRUE(TdtSetup::Payload(report.get()).Child(15).Text(7) == json);
}

TEST_F(TdtDetectionTest, ADetectionThatCannotBeReadIsDroppedWithOneLine)
{
    const std::string whole = TdtSetup::DetectionJson();
    const std::string open = whole.substr(0, whole.size() - 1);
    std::vector<std::string> texts = {"",
                                      open,
                                      whole + "x",
                                      "/* comment */" + whole,
                                      "[" + whole + "]",
                                      R"({"detection": [)" + whole + "]}",
                                      open + R"(, "detection": 1})",
                                      TdtSetup::DetectionJson({{"process_name", "\"\xFF\""}})};
    for (const char* member :
         {"process_path", "process_name", "profile_name", "start_timestamp", "stop_timestamp", "severity"}) {
        texts.push_back(TdtSetup::DetectionJson({{member, ""}}));
        texts.push_back(TdtSetup::DetectionJson({{member, "true"}}));
    }
    LogOnlyErrors();
    RunTdt();

    for (const std::string& text : texts) {
        EXPECT_THAT(LinesFor([&] { Script().Detect(text); }), ElementsAre(HasSubstr("E [WrapAndSendTDTEventReport]")))
            << text;
    }
    EXPECT_EQ(Detect(whole)->SubjectProcessId, 1234u);
}

TEST_F(TdtDetectionTest, WithoutAPatternVersionThereIsNoEvent)
{
    LogOnlyErrors();
    RunTdt();
    Script().Answer(7, {.faults = true});
    EXPECT_THAT(LinesFor([&] { Script().Detect(TdtSetup::DetectionJson()); }),
                ElementsAre("E [CTDTWrapperImpl::GetVersion]: qntdt_getTDTPatternVersion fail: 65539",
                            "E [CommonWrapEventReport]: Prepare flatbuffer fail\n",
                            "E [WrapAndSendTDTEventReport]: CommonWrapEventReport fail\n"));
}

TEST_F(TdtDetectionTest, TheModulesDebugLinesAreLoggedAtTheirSeverity)
{
    RunTdt();
    uint32_t severity = 0;
    for (const char level : {'I', 'D', 'D', 'W', 'E', 'F'}) {
        EXPECT_THAT(LinesFor(0, MakeFlatTable({{3, severity++}, {4, "100%s sure"}})),
                    ElementsAre(level + std::string(" [notification_debuglog]: 100%s sure")));
    }
    const sim::Bytes file = ReadBytes(std::filesystem::directory_iterator(LogFolder())->path());
    EXPECT_THAT(Utf8FromWide({reinterpret_cast<const wchar_t*>(file.data()), file.size() / 2}),
                HasSubstr("\t[[TDT](0)]"));

    EXPECT_THAT(LinesFor(0, MakeFlatTable({{3, 6u}, {4, "text"}})), ElementsAre());
    EXPECT_THAT(LinesFor(0, MakeFlatTable({{3, 0xFFFFFFFFu}, {4, "text"}})), ElementsAre());
    EXPECT_THAT(LinesFor(0, MakeFlatTable({{3, 4u}})), ElementsAre());
}

TEST_F(TdtDetectionTest, OtherNotificationsAndBrokenOnesMakeNoEvent)
{
    RunTdt();
    EXPECT_THAT(LinesFor(1, MakeFlatTable({{0, 7u}, {1, "hello"}})),
                ElementsAre("D [my_notify_callback]: [TDT] Notify Callback: 7", "D [my_notify_callback]: (5): hello"));
    EXPECT_THAT(LinesFor(1, MakeFlatTable({{0, 1u}})), ElementsAre("D [my_notify_callback]: [TDT] Notify Callback: 1"));
    EXPECT_THAT(LinesFor(2, MakeFlatTable({{0, 1u}, {1, TdtSetup::DetectionJson()}})), ElementsAre());
    EXPECT_THAT(LinesFor(1, {}), ElementsAre());

    // The root offset leads far outside the heap.
    for (const int32_t type : {0, 1}) {
        EXPECT_THAT(LinesFor(type, {0xF0, 0xFF, 0xFF, 0xEF}), ElementsAre(HasSubstr("cannot be read: 0xc0000005")));
    }
    EXPECT_EQ(Detect(TdtSetup::DetectionJson())->SubjectProcessId, 1234u);
}

} // namespace
} // namespace orvane::test
