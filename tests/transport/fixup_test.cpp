#include "transport/fixup.h"

#include "foundation/guard.h"
#include "sim/report_builder.h"
#include "tests/support/sandbox.h"
#include "tests/transport/report_samples.h"
#include "transport/event_action.h"

#include <algorithm>
#include <map>

namespace orvane::test {
namespace {

using sim::Bytes;
using sim::Peek;
using sim::ReportBuilder;

// A report as the transport copies it, after the fix-up.
struct FixedUp {
    explicit FixedUp(const Bytes& report)
        : copy(_DuplicateEventReport(report.data(), report.size())), status(FixupEventRecord(copy.get()))
    {}

    [[nodiscard]] uint64_t Address() const { return reinterpret_cast<uintptr_t>(copy.get()); }
    [[nodiscard]] uint64_t At(size_t offset) const { return Peek<uint64_t>(copy.get(), offset); }

    HeapPtr<EventReport> copy;
    Status status;
};

bool IsRefused(const Bytes& report)
{
    return FixedUp(report).status == kReportOutOfBounds;
}

Bytes WithLength(Bytes report, uint32_t length)
{
    report.resize(length);
    sim::Poke(report, 4, length);
    return report;
}

// 600 bytes that are zero wherever they are not set, be that in a field or in the data area.
ReportBuilder Blank(uint32_t type, uint32_t dataOffset, uint32_t flags = 0)
{
    return ReportBuilder(type, flags, 600).Set32(8, dataOffset);
}

using FixupTest = SandboxTest;

TEST_F(FixupTest, EveryKindOfReportGetsItsPointersAndArgumentsAndKeepsEveryOtherByte)
{
    for (const ReportSample& sample : ReportSamplesOfEveryShape()) {
        SCOPED_TRACE(sample.name);
        const FixedUp fixed(sample.report);

        Bytes expected = sample.report;
        for (const ReportSample::Change& change : sample.changes) {
            const uint64_t value = change.value + (change.isPointer ? fixed.Address() : 0);
            std::memcpy(&expected[change.at], &value, change.width);
        }
        const Bytes actual = sim::CopyOf(fixed.copy.get(), expected.size());

        ASSERT_NE(fixed.status, kReportOutOfBounds);
        const auto difference = std::ranges::mismatch(actual, expected).in1;
        ASSERT_TRUE(difference == actual.end()) << "byte " << difference - actual.begin();
    }
}

TEST_F(FixupTest, TheStatusTellsWhetherTheTypeHasARule)
{
    const std::map<Status, std::vector<uint32_t>> typesByStatus = {
        {0x20000000, {1, 4, 8, 64, 16384, 32768}},
        {0xE0000014, {2, 16, 32, 128}},
        {0xE0000009, {0, 3, 256, 512, 1024, 2048, 4096, 8192, 0x80000000}},
    };
    for (const auto& [status, types] : typesByStatus) {
        for (const uint32_t type : types) {
            EXPECT_EQ(FixedUp(ReportBuilder(type).Build()).status, status) << type;
        }
    }
    EXPECT_EQ(FixupEventRecord(nullptr), 0xE0000009);
}

TEST_F(FixupTest, EveryOffsetCountAndLengthMayReachTheEndAndNoFurther)
{
    for (const ReportSample& sample : ReportSamples(SampleShape::Roomy)) {
        for (const ReportSample::Number& number : sample.numbers) {
            SCOPED_TRACE(sample.name + ", byte " + std::to_string(number.at));
            enum Outcome {
                Kept,
                Nulled,
                Refused
            };
            const auto outcomeWith = [&](uint64_t value) {
                Bytes report = sample.report;
                std::memcpy(&report[number.at], &value, number.width);
                const FixedUp fixed(report);
                if (fixed.status == kReportOutOfBounds) {
                    return Refused;
                }
                return number.spare != 0 && fixed.At(number.spare) == 0 ? Nulled : Kept;
            };
            const Outcome tooFar = number.spare != 0 ? Nulled : Refused;

            const uint64_t largest = (sample.report.size() - number.start) / number.unit;
            ASSERT_TRUE(number.isWalked || outcomeWith(largest) == Kept);
            ASSERT_EQ(outcomeWith(largest + 1), tooFar);

            // These come out small when they are added or multiplied in too few bits.
            ASSERT_EQ(outcomeWith(~0ull), tooFar);
            ASSERT_EQ(outcomeWith(0x80000001), tooFar);
            ASSERT_TRUE(number.width == 4 || outcomeWith(0x100000001) == tooFar);
        }
    }
}

TEST_F(FixupTest, AReportThatIsCutShortOfItsLastParameterOrEntryIsRefused)
{
    const struct {
        ReportBuilder report;
        uint32_t dataSize;
    } cases[] = {
        {ReportBuilder(64).Set32(216, 3), 12 + 8},
        {ReportBuilder(64).Set32(216, 5), 12 + 12},
        {ReportBuilder(64).Set32(216, 9).Set32(452, 6), 8 + 6},
        {ReportBuilder(64).Set32(216, 23), 10 + 10},
        {ReportBuilder(64).Set32(216, 100).Set32(452, 3), 8 + 3},
        {ReportBuilder(64).Set32(216, 36).Set32(240, 6).Set32(248, 2), 2 * 8},
        {ReportBuilder(64).Set32(216, 98).Set32(260, 2).Set32(264, 1), 1 + 2 * 8},
        {ReportBuilder(4).Set32(184, 30).Set32(232, 2), 2 * 40},
        {ReportBuilder(1024), 0},
    };
    for (const auto& [report, dataSize] : cases) {
        EXPECT_FALSE(IsRefused(WithLength(report.Build(), 448 + dataSize))) << dataSize;
        EXPECT_TRUE(IsRefused(WithLength(report.Build(), 448 + dataSize - 1))) << dataSize;
    }
}

TEST_F(FixupTest, WhatWouldSendAClientAstrayIsRefused)
{
    const std::map<std::string, ReportBuilder> cases = {
        {"a text without room for its zero", Blank(64, 448).Set32(216, 9).Set32(452, 0)},
        {"a text of one byte", Blank(64, 448).Set32(216, 23).Set32(452, 1)},
        {"a count without its array", Blank(64, 448).Set32(216, 93).Set32(224, 1)},
        {"an entry on pEventAction", Blank(4, 0).Set32(184, 30).Set32(232, 1).Set32(240, 80)},
        {"an entry on a checked length", Blank(4, 0).Set32(184, 30).Set32(232, 1).Set32(240, 180)},
        {"an entry on the last byte of pEntries", Blank(4, 247).Set32(184, 30).Set32(232, 1)},
        {"an array on pEventAction", Blank(64, 0).Set32(216, 93).Set32(224, 1).Set32(232, 88)},
        {"an array on the header's end", Blank(64, 0).Set32(216, 38).Set32(240, 1).Set32(248, 136)},
        {"an array on a later reference", Blank(64, 0).Set32(216, 98).Set32(260, 1).Set32(264, 272)},
        {"an array on the hook data", Blank(64, 0, 0x40).Set32(216, 38).Set32(240, 1).Set32(248, 332)},
        {"parameters under their own arguments", Blank(64, 239).Set32(216, 19)},
    };
    for (const auto& [name, builder] : cases) {
        const Bytes report = ReportBuilder(builder).Set64(88, 16).Build();
        const FixedUp fixed(report);
        EXPECT_EQ(fixed.status, kReportOutOfBounds) << name;
        EXPECT_EQ(fixed.At(88), 16u) << name;
    }
}

TEST_F(FixupTest, AStaleLengthCostsTheReportOnlyWhereTheAccessTypeUsesItsReference)
{
    constexpr uint32_t valueDataSize = 188;
    constexpr uint32_t newKeyNameLength = 224;
    const std::map<uint32_t, uint32_t> usedLengths = {{15, valueDataSize}, {21, newKeyNameLength}};

    for (const uint32_t accessType : {0, 15, 17, 19, 21, 23, 30, 31}) {
        for (const uint32_t stale : {valueDataSize, newKeyNameLength}) {
            SCOPED_TRACE("access type " + std::to_string(accessType) + ", byte " + std::to_string(stale));
            const FixedUp fixed(sim::RegistryReport(accessType, L"HKLM\\A", L"V", Bytes(4)).Set32(stale, 600).Build());
            const auto used = usedLengths.find(accessType);
            if (used != usedLengths.end() && used->second == stale) {
                EXPECT_EQ(fixed.status, kReportOutOfBounds);
                continue;
            }

            ASSERT_EQ(fixed.status, 0x20000000u);
            const RegistryEventBlock& block = fixed.copy->Registry;
            EXPECT_STREQ(block.pwszValueName, L"V");
            EXPECT_EQ(block.pValueData == nullptr, stale == valueDataSize);
            EXPECT_EQ(block.pwszNewKeyName == nullptr, stale == newKeyNameLength);
        }
    }
}

TEST_F(FixupTest, AShortReportCountsAsZeroWhereItsFieldsAreMissing)
{
    for (const uint32_t type : {1, 2, 4, 8, 64, 1024, 4096, 16384}) {
        for (const uint32_t length : {128, 144}) {
            const FixedUp fixed(ReportBuilder(type, 0x40, length).Build());
            EXPECT_NE(fixed.status, kReportOutOfBounds) << type;
            EXPECT_EQ(fixed.At(120), fixed.Address() + length) << type;
        }
    }
    EXPECT_FALSE(IsRefused(sim::DummyReport().Set32(8, 0).Build()));

    ReportBuilder file(8, 0, 176);
    file.Set32(168, 1).Set32(172, 8).Append(L"C:\\a.txt");
    EXPECT_STREQ(FixedUp(file.Build()).copy->File.pwszFilePath, L"C:\\a.txt");

    // This one ends before the fields that a hook module may add.
    ReportBuilder api(64, 0x40, 236);
    api.Set32(216, 9).Set32(240, 6).Append(L"ok");
    const FixedUp fixed(api.Build());
    ASSERT_EQ(fixed.status, 0x20000000u);
    EXPECT_STREQ(fixed.copy->Api.Arguments.Code9.Text.pwszText, L"ok");
}

TEST_F(FixupTest, AnArrayAtOffsetZeroIsPresentForOneCodeAndAbsentForTheOther)
{
    const FixedUp present(Blank(64, 448).Set32(216, 36).Set32(240, 6).Set32(248, 1).Set64(448, 8).Build());
    EXPECT_EQ(present.At(256), present.Address() + 448);
    EXPECT_EQ(present.At(448), present.Address() + 456);

    const FixedUp absent(Blank(64, 448).Set32(216, 38).Set32(240, 1).Set32(256, 8).Set64(448, 8).Build());
    EXPECT_EQ(absent.status, 0x20000000u);
    EXPECT_EQ(absent.At(248) | absent.At(256), 0u);
    EXPECT_EQ(absent.At(448), 8u);
}

// One page between two that fault.
class DamagedReportTest : public SandboxTest {
protected:
    static constexpr size_t kPage = 4096;

    struct Outcome {
        uint64_t address;
        Status status;
        Bytes report; // with the fields that it was too short for
    };

    DamagedReportTest()
    {
        DWORD previous;
        EXPECT_TRUE(VirtualProtect(m_page - kPage, kPage, PAGE_NOACCESS, &previous));
    }

    // Runs the fix-up on a copy that stands `start` bytes into the page.
    void FixUpAt(size_t start, const Bytes& report, Outcome& outcome)
    {
        uint8_t* copy = m_page + start;
        std::memcpy(copy, report.data(), report.size());
        ASSERT_FALSE(Guarded([&] { outcome.status = FixupEventRecord(reinterpret_cast<EventReport*>(copy)); }));
        outcome.address = reinterpret_cast<uintptr_t>(copy);
        outcome.report = sim::CopyOf(copy, std::max<size_t>(report.size(), 448));

        // Of the header, only its two references may change, even in a report that is refused.
        ASSERT_EQ(std::memcmp(copy, &report[0], 80), 0);
        ASSERT_EQ(std::memcmp(copy + 88, &report[88], 120 - 88), 0);

        static const Bytes kBlank(kPage);
        std::memset(copy, 0, outcome.report.size());
        ASSERT_EQ(std::memcmp(m_page, kBlank.data(), kPage), 0) << "written outside the copy";
    }

    // Whatever depends on where the copy stood is a pointer that the fix-up made, be it anywhere. The two addresses
    // differ in their lowest byte, so a pointer begins with a byte that differs.
    static void CheckPointers(const Outcome& first, const Outcome& second, size_t length)
    {
        const uint8_t* a = first.report.data();
        const uint8_t* b = second.report.data();
        for (size_t at = 0, end = first.report.size(); at < end; ++at) {
            if (a[at] != b[at]) {
                const uint64_t position = Peek<uint64_t>(first.report, at) - first.address;
                ASSERT_LE(position, length) << "byte " << at;
                ASSERT_EQ(Peek<uint64_t>(second.report, at) - second.address, position) << "byte " << at;
                at += 7;
            }
        }
    }

    static void CheckExtents(const Outcome& outcome, const ReportSample& original, size_t length)
    {
        // With another type, operation or code, the fields mean something else.
        const auto type = Peek<uint32_t>(original.report, 12);
        const size_t selector = type == 8 ? 168 : type == 64 ? 216 : 12;
        if (Peek<uint32_t>(outcome.report, 12) != type ||
            Peek<uint32_t>(outcome.report, selector) != Peek<uint32_t>(original.report, selector)) {
            return;
        }
        // Where the reference is spare, a null pointer says that there is nothing to read, whatever the length beside
        // it.
        const auto isSpare = [&](size_t pointer) {
            return std::ranges::any_of(original.numbers, [&](const auto& number) { return number.spare == pointer; });
        };
        for (const ReportSample::Extent& extent : original.extents) {
            const uint64_t size = Peek<uint32_t>(outcome.report, extent.length) * extent.unit;
            const auto pointer = Peek<uint64_t>(outcome.report, extent.pointer);
            if (size != 0 && !(pointer == 0 && isSpare(extent.pointer))) {
                const uint64_t position = pointer - outcome.address;
                ASSERT_TRUE(position <= length && size <= length - position) << "byte " << extent.pointer;
            }
        }
    }

private:
    FencedBuffer m_buffer{kPage};
    uint8_t* m_page = static_cast<uint8_t*>(m_buffer.Fence()) - kPage;
};

TEST_F(DamagedReportTest, NoneLeadsTheFixupOrAClientOutsideTheCopy)
{
    constexpr int kReports = 200'000;

    DamagedReports reports(ReportSamplesOfEveryShape(), 1);
    int accepted = 0;
    for (int i = 0; i < kReports; ++i) {
        const Bytes report = reports.Next();
        const size_t lastStart = (kPage - std::max<size_t>(report.size(), 448)) / 8 * 8;

        Outcome first = {};
        Outcome last = {};
        FixUpAt(lastStart % 256 == 0 ? 8 : 0, report, first);
        FixUpAt(lastStart, report, last);
        EXPECT_EQ(first.status, last.status);
        if (!HasFailure() && first.status != kReportOutOfBounds) {
            ++accepted;
            CheckPointers(first, last, report.size());
            CheckExtents(first, reports.Original(), report.size());
        }
        ASSERT_FALSE(HasFailure()) << "report " << i << ", made from " << reports.Original().name;
    }

    // Damage that is always or never fatal would prove little.
    EXPECT_GT(accepted, kReports / 5);
    EXPECT_LT(accepted, kReports * 4 / 5);
}

} // namespace
} // namespace orvane::test
