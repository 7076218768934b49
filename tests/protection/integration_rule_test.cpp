#include "tests/protection/protection_test.h"

#include <flatbuffers/flatbuffers.h>

namespace orvane::test {
namespace {

using IntegrationRuleTest = ProtectionTest;

class HostilePayloadTest : public ProtectionTest {
protected:
    HostilePayloadTest() { LogOnlyErrors(); }
};

constexpr uint32_t kGuarded = 0x7FFF0000;

enum class Target {
    Vector,
    Table,
    Absent
};

// With fields that the library does not know, and of other types than its schema has in their places.
sim::Bytes Payload(uint32_t processId, Target form = Target::Vector, uint8_t unionType = 17)
{
    flatbuffers::FlatBufferBuilder builder;
    flatbuffers::Offset<void> target;
    if (form == Target::Vector) {
        target = builder.CreateVector(&processId, 1).Union();
    } else if (form == Target::Table) {
        const uint32_t start = builder.StartTable();
        builder.AddElement<uint32_t>(4, processId);
        target = builder.EndTable(start);
    }

    uint32_t start = builder.StartTable();
    builder.AddOffset(4, target);
    builder.AddElement<uint64_t>(6, ~0ull);
    const flatbuffers::Offset<void> event = builder.EndTable(start);

    start = builder.StartTable();
    builder.AddElement<uint32_t>(10, 0xFFFFFFF0);
    builder.AddElement<uint8_t>(14, unionType);
    builder.AddOffset(16, event);
    builder.Finish(flatbuffers::Offset<void>(builder.EndTable(start)));
    return sim::CopyOf(builder.GetBufferPointer(), builder.GetSize());
}

sim::ReportBuilder DeviceRequest(const sim::Bytes& payload)
{
    sim::ReportBuilder report(32768, sim::kWaitsForVerdict, 196);
    report.Append("odd", 3);
    report.Set32(188, report.Append(payload.data(), payload.size()));
    return report.Subject(40).Set32(144, 25).Set32(148, 1).Set64(164, 1).Set32(192,
                                                                               static_cast<uint32_t>(payload.size()));
}

TEST_F(IntegrationRuleTest, ADeviceRequestIsMatchedByItsTargetProcess)
{
    Add({ProcessItem(kGuarded)});
    ClearLog();

    EXPECT_TRUE(Matches(DeviceRequest(Payload(kGuarded))));
    EXPECT_TRUE(Matches(DeviceRequest(Payload(kGuarded, Target::Table))));
    EXPECT_FALSE(Matches(DeviceRequest(Payload(kGuarded)).Set32(144, 24)));
    EXPECT_FALSE(Matches(DeviceRequest(Payload(kGuarded)).Set64(164, 3)));
    EXPECT_FALSE(Matches(DeviceRequest(Payload(kGuarded, Target::Vector, 16))));
    EXPECT_FALSE(Matches(DeviceRequest(Payload(kGuarded, Target::Absent))));
    EXPECT_FALSE(Matches(DeviceRequest(Payload(88))));

    EXPECT_EQ(LogText(),
              "I [ProtectionCheck_Integration( )]: TargetProcessId is not present in event report, subject PID: 40\n"
              "I [ProtectionCheck_Integration( )]: PID: 88 is not matched self-protect.\n");
}

TEST_F(HostilePayloadTest, NothingBeyondTheReportsLengthIsRead)
{
    Add({ProcessItem(kGuarded)});
    const sim::Bytes whole = DeviceRequest(Payload(kGuarded)).Build();

    // The id is the last thing in the payload, and stays readable behind the shortened report.
    for (uint32_t length = 0; length < whole.size(); ++length) {
        sim::Bytes report = whole;
        sim::Poke(report, 4, length);
        EXPECT_FALSE(Matches(report.data())) << length;
    }

    FencedBuffer memory(whole.size());
    for (size_t at = 8; at + 4 <= whole.size(); at = std::max<size_t>(at + 1, 188)) {
        for (const uint32_t value : {0u, 1u, 60u, 0x1000u, 0xFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFF000u, ~0u}) {
            sim::Bytes report = whole;
            report.resize((report.size() + 7) / 8 * 8);
            sim::Poke(report, at, value);
            Matches(memory.Place(report));
        }
    }
    EXPECT_FALSE(Logged("Exception"));
}

} // namespace
} // namespace orvane::test
