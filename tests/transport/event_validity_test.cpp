#include "sim/report_builder.h"
#include "tests/support/library.h"

namespace orvane::test {
namespace {

using sim::ReportBuilder;

constexpr uint32_t kFromHookModule = 0x40;

class EventValidityTest : public LibraryTest {
protected:
    struct Case {
        ReportBuilder report;
        std::string message; // empty for a valid report; a '@' stands for the report's address
    };

    EventValidityTest() { Load(); }

    // With eight bytes of data. Each ends at a no-access page, and is no longer than its rules need.
    static ReportBuilder Report(uint32_t type, uint32_t flags = 0, uint32_t dataOffset = 144)
    {
        return ReportBuilder(type, flags, dataOffset).Set64(dataOffset, 0);
    }

    [[nodiscard]] uint64_t AddressOfReport(size_t length) const
    {
        return reinterpret_cast<uintptr_t>(m_buffer.Fence()) - length;
    }

    ReportBuilder ApiReport(uint32_t flags, uint32_t namePosition = 224)
    {
        return Report(64, flags, 224).Set64(144, AddressOfReport(232) + namePosition);
    }

    void Expect(const void* report, ORVANE_STATUS status, std::string message)
    {
        if (message.ends_with('@')) {
            char address[20];
            snprintf(address, sizeof(address), "%016llX", reinterpret_cast<unsigned long long>(report));
            message.replace(message.size() - 1, 1, address);
        }
        ClearLog();
        EXPECT_EQ(DLL(ORVANE_CheckEventValid)(static_cast<const EventReport*>(report)), status) << message;
        EXPECT_EQ(LogText(), message.empty() ? "" : "E [ORVANE_CheckEventValid]: " + message + '\n');
    }

    void ExpectAll(std::initializer_list<Case> cases)
    {
        for (const Case& each : cases) {
            Expect(m_buffer.Place(each.report.Build()), each.message.empty() ? 0x20000000 : 0xE0000009, each.message);
        }
    }

    FencedBuffer m_buffer{448};
};

TEST_F(EventValidityTest, TheFirstRuleThatTheHeaderBreaksDecides)
{
    const std::string unused = "Un-used field of event should be 0, ulModuleCategory=";
    ExpectAll({
        {Report(1024).Set32(0, 0x1234), "Event version wrong, ulVersion=0x1234"},
        {Report(1).Set32(8, 0).Set32(16, 1), "ulDataOffset:0x0 and ulLength:0x98 can't be 0"},
        {Report(1).Set32(8, 153), "ulDataOffset:0x99 and ulLength:0x98 can't be 0"},
        {Report(1).Set32(8, 152), ""},
        {Report(3, kFromHookModule).Set32(16, 1).Set64(48, 1),
         unused + "0x1, ulpReportCallBackRoutine=0x0, ulpUserParameter=0x0"},
        {Report(1).Set64(96, 2), unused + "0x0, ulpReportCallBackRoutine=0x2, ulpUserParameter=0x0"},
        {Report(1).Set64(104, 1ull << 32), unused + "0x0, ulpReportCallBackRoutine=0x0, ulpUserParameter=0x0"},
        {Report(3, kFromHookModule).Set64(48, 0xA).Set64(56, 0xB), "Event came from UMH should not set Sid=0xa"},
        {Report(3, kFromHookModule).Set64(56, 0xB), "Event came from UMH should not set hContext=0xb"},
        {Report(1).Set64(48, 0xA).Set64(56, 0xB), ""},
    });

    const sim::Bytes dummy = Report(1024, kFromHookModule).Set32(8, 0).Set32(16, 1).Set64(48, 1).Build();
    Expect(m_buffer.Place(dummy), 0x20000000, "Pass Dummy event, pEvent=@");
}

TEST_F(EventValidityTest, EachTypeHasItsOwnRules)
{
    for (const uint32_t type : {1, 2, 4, 8, 16, 32, 128, 256, 512, 8192}) {
        ExpectAll({{Report(type), ""}});
    }
    for (const uint32_t type : {0u, 3u, 65536u, 0x80000000u}) {
        ExpectAll({{Report(type), "Not support event type, pEvent=@"}});
    }

    const auto badName = [&](uint32_t position) {
        return (testing::Message() << "API event pszRoutineName address invalid, pszFullPath=0x" << std::hex
                                   << static_cast<uint32_t>(AddressOfReport(232) + position))
            .GetString();
    };
    const auto integration = [] { return Report(32768, 0, 200); };
    ExpectAll({
        {ApiReport(0).Set32(176, 2), ""},
        {ApiReport(0, 231), ""},
        {ApiReport(0, 223), badName(223)},
        {ApiReport(kFromHookModule, 232), badName(232)},
        {ApiReport(kFromHookModule).Set32(176, 2), "API event came from UMH should be pre or post, ulOperation=2"},
        {ApiReport(kFromHookModule), "API event came from UMH should not set ApiCode to Any, ApiCode=0"},
        {ApiReport(kFromHookModule).Set32(176, 1).Set32(216, 1), ""},
        {Report(2048), "Exploit event not came from UMH, pEvent=@"},
        {Report(2048, kFromHookModule), ""},
        {Report(4096), "Suspicious event not came from UMH, pEvent=@"},
        {Report(4096, kFromHookModule), "Suspicious event type shouldn't be 0, SuspiciousID=0"},
        {Report(4096, kFromHookModule).Set32(144, 1), ""},
        {Report(16384).Set32(144, 1), ""},
        {Report(16384).Set32(144, 2), "AMSI event type only contains Scan and CloseSession now, SubType=2"},
        {integration().Set32(148, 2).Set32(152, 1), "Integration event Version is not 1, pEvent=@"},
        {integration().Set32(148, 1).Set32(152, 1), "Integration event Flags should be 0, pEvent=@"},
        {integration().Set32(148, 1), "Integration event flatbuffer size shouldn't be 0, pEvent=@"},
        {integration().Set32(148, 1).Set32(192, 8), ""},
    });
}

TEST_F(EventValidityTest, AReportThatCannotBeReadIsInvalid)
{
    constexpr auto kMessage = "Access event content violation, pEvent=@";

    Expect(nullptr, 0xE0000009, kMessage);
    Expect(m_buffer.Fence(), 0xE0000009, kMessage);
    ExpectAll({{ReportBuilder(16384, 0, 144), kMessage}});
}

} // namespace
} // namespace orvane::test
