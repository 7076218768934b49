#include "tests/support/driver_test.h"

namespace orvane::test {
namespace {

using sim::ioctl::kSetConfig;

using SetConfigTest = DriverTest;

TEST_F(SetConfigTest, OnlySomeIdsMayGoWithoutData)
{
    Attach();
    uint32_t value = 1;
    EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(0x12210001, &value), 0xE0000002u);
    EXPECT_TRUE(Logged("<<< status = 0xe0000002, init_flag = 0x0"));

    Start();
    Driver().device.ForgetRequests();
    const std::vector<uint32_t> ids = {0x12230002, 0x12240002, 0x12240004, 0x12250002,
                                       0x1226000A, 0x12220003, 0x1222000A};
    for (const uint32_t id : ids) {
        EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(id, nullptr), 0x20000000u);
    }
    for (const uint32_t id : {0x1221A001u, 0x1227000Cu, 0x12210008u, 0x12210009u}) {
        EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(id, nullptr), 0xE0000009u);
    }
    EXPECT_EQ(Driver().device.ConfigIds(), ids);
}

TEST_F(SetConfigTest, PassesTheDriversFailuresOnAndForOneIdEveryStatus)
{
    Start();
    sim::Bytes process;
    sim::Poke<uint64_t>(process, 0, 0x2A);
    sim::Poke<int64_t>(process, 8, 133'000'000'000'000'000);
    sim::Poke(process, 16, L"C:\\app.exe");

    Driver().device.Answer(kSetConfig, 0x40000001);
    EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(0x12210001, process.data()), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(0x1227000C, process.data()), 0x40000001u);
    EXPECT_EQ(Driver().device.Configs().back().data, process);
    EXPECT_TRUE(Logged(" Added WOKB Process PID=0x2a, CreateTime=133000000000000000, ImagePath=C:\\app.exe, "
                       "Status=0x40000001"));

    Driver().device.Answer(kSetConfig, 0xC000000D);
    EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(0x12210001, process.data()), 0xC000000Du);
    Driver().device.Refuse(kSetConfig);
    EXPECT_EQ(DLL(ORVANE_SetConfigToDevice)(0x12210001, process.data()), 0xE0000011u);
}

TEST_F(SetConfigTest, TheFunctionTableLeadsToTheExports)
{
    Load();
    const FuncInterface* table = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(DLL(ORVANE_QueryFuncInterface)(nullptr, &count), 0xE0000009u);
    EXPECT_EQ(DLL(ORVANE_QueryFuncInterface)(&table, nullptr), 0xE0000009u);
    ASSERT_EQ(DLL(ORVANE_QueryFuncInterface)(&table, &count), 0x20000000u);

    using Entry = std::pair<uint64_t, void*>;
    std::vector<Entry> entries;
    for (size_t index = 0; index <= count; ++index) {
        entries.emplace_back(sim::Peek<uint64_t>(table, index * 16), sim::Peek<void*>(table, index * 16 + 8));
    }
    EXPECT_THAT(entries,
                testing::ElementsAre(Entry(2, FindExport("ORVANE_ReferenceEventReport")),
                                     Entry(3, FindExport("ORVANE_ReleaseEventReport")),
                                     Entry(4, FindExport("ORVANE_SetConfigToDevice")), Entry(0xFFFFFFFF, nullptr)));
}

} // namespace
} // namespace orvane::test
