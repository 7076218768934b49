#include "tests/support/driver_test.h"

namespace orvane::test {
namespace {

using sim::Peek;
using testing::IsEmpty;
namespace ioctl = sim::ioctl;

using Commands = DriverTest;

TEST_F(Commands, ANumberThatNamesNoCommandSucceedsAndTouchesNothing)
{
    Load();
    void* nowhere = FencedBuffer(0).Fence();
    for (const uint32_t number : {0u, 15u, 18u, 0xFFFFFFFFu}) {
        EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(number, nowhere, 4, nowhere, static_cast<uint64_t*>(nowhere)),
                  0x20000000u);
    }
}

TEST_F(Commands, ARecordThatIsMissingOrOfTheWrongSizeIsRefused)
{
    Load();
    uint64_t record[4] = {1ull << 32 | 1};
    uint64_t size = 0;
    const std::pair<uint32_t, uint64_t> cases[] = {{9, 4}, {10, 8}, {11, 8}, {12, 8}, {13, 4}};
    for (const auto& [number, right] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(number, nullptr, right, nullptr, &size), 0xE0000009);
        for (const uint64_t wrong : {right - 1, right + 4, right | 1ull << 32}) {
            EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(number, record, wrong, nullptr, &size), 0xE0000009);
        }
    }
    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(2, nullptr, 24, nullptr, nullptr), 0xE0000009);
    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(13, record, 4, record, nullptr), 0xE0000009);
    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(14, nullptr, 0, record, nullptr), 0xE0000009);
}

TEST_F(Commands, TheGuardedOnesSurviveAnInputThatCannotBeRead)
{
    Start(0x10003);
    const FencedBuffer memory(0);
    for (const uint32_t number : {7, 8, 16, 17}) {
        EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(number, nullptr, 8, nullptr, nullptr), 0xE0000018) << number;
        EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(number, memory.Fence(), 8, nullptr, nullptr), 0xE0000018) << number;
    }
}

class KernelCommandTest : public DriverTest {
protected:
    uint32_t Execute() { return DLL(ORVANE_ExecuteCommand)(1, m_input, 0, &m_output, &m_size); }

    char m_input[17] = "0123456789abcdef";
    uint32_t m_output = 0;
    uint64_t m_size = 64;
};

TEST_F(KernelCommandTest, TheDriverGetsTheInputAndWritesThroughBothAddresses)
{
    Start();
    Driver().device.On(ioctl::kExecute, [](void* request, void*) {
        *Peek<uint32_t*>(request, 16) = 0xC0FFEE;
        *Peek<uint64_t*>(request, 24) = 4;
        return 0;
    });
    EXPECT_EQ(Execute(), 0x20000000u);
    EXPECT_EQ(m_output, 0xC0FFEEu);
    EXPECT_EQ(m_size, 4u);

    const sim::Bytes request = Driver().device.Last(ioctl::kExecute).input;
    EXPECT_EQ(std::string(request.begin(), request.begin() + 16), m_input);
    EXPECT_EQ(Peek<uint64_t>(request, 32), 0u);
}

TEST_F(KernelCommandTest, ANegativeStatusOrARefusalIsTheAnswer)
{
    Start();
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x103, 0x20000000}, {0x80000005, 0x80000005}, {0xC0000022, 0xC0000022}};
    for (const auto& [status, expected] : cases) {
        Driver().device.On(ioctl::kExecute, [&](void*, void* answer) {
            sim::Poke(answer, 32, status);
            return 0;
        });
        EXPECT_EQ(Execute(), expected);
    }
    Driver().device.Refuse(ioctl::kExecute);
    EXPECT_EQ(Execute(), 0xE0000011);

    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(1, nullptr, 16, &m_output, &m_size), 0xE0000009);
    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(1, m_input, 16, nullptr, &m_size), 0xE0000009);
    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(1, m_input, 16, &m_output, nullptr), 0xE0000009);
}

TEST_F(KernelCommandTest, NeedsTheKernelModePartAndAnOpenDevice)
{
    Attach();
    EXPECT_EQ(Execute(), 0xE0000002);

    ASSERT_EQ(DLL(ORVANE_InitializeEx)(0x20002), 0x20000000u);
    EXPECT_EQ(Execute(), 0xE0000002);
    EXPECT_TRUE(Logged("E [ORVANE_ExecuteCommand( )]: Orvane is not initialized!\n"
                       "D [ORVANE_ExecuteCommand( )]: <<< status = 0xe0000002, init_flag = 0x2\n"));
    DLL(ORVANE_DeInitialize)();

    SetDword(kSettingsKey, L"SkipInitDriver", 1);
    ASSERT_EQ(DLL(ORVANE_InitializeEx)(kKernelModeOnly), 0x20000000u);
    EXPECT_EQ(Execute(), 0xE0000001);
}

using Inclusion = DriverTest;

TEST_F(Inclusion, OnlyAShortExtensionOrTheEmptyOneWithoutACountIsSent)
{
    Start();
    const struct {
        const wchar_t* extension;
        uint32_t count;
        BOOL set;
        DWORD code; // 0 when it is refused
    } cases[] = {
        {L"abcdefghij", 10, 2, ioctl::kSetExtInclusion},
        {L"doc", 3, FALSE, ioctl::kClearExtInclusion},
        {L"", 0xFFFFFFFF, TRUE, ioctl::kSetExtInclusion},
        {L"abcdefghijk", 11, TRUE},
        {L"", 11, TRUE},
        {L"doc", 0xFFFFFFFF, TRUE},
        {nullptr, 0, TRUE},
    };
    for (const auto& [extension, count, set, code] : cases) {
        SCOPED_TRACE(count);
        Driver().device.ForgetRequests();
        const ExtensionRecord record = {extension, count, 0xABCD};
        EXPECT_EQ(DLL(ORVANE_ADCSetExtInclusion)(&record, set), code != 0 ? 0x20000000 : 0xE0000009);
        if (code != 0) {
            EXPECT_EQ(Driver().device.Last(code).input, sim::CopyOf(&record, 16));
        } else {
            EXPECT_THAT(Driver().device.Codes(), IsEmpty());
        }
    }
    EXPECT_EQ(DLL(ORVANE_ADCSetExtInclusion)(nullptr, TRUE), 0xE0000009);
}

TEST_F(Inclusion, AProcessIdOtherThanZeroIsSetAndCleared)
{
    Start();
    const uint32_t ids[] = {0, 1234, 5678};
    EXPECT_EQ(DLL(ORVANE_FileCSISetPidInclusion)(nullptr, TRUE), 0xE0000009);
    EXPECT_EQ(DLL(ORVANE_FileCSISetPidInclusion)(&ids[0], TRUE), 0xE0000009);
    EXPECT_EQ(DLL(ORVANE_FileCSISetPidInclusion)(&ids[1], TRUE), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_FileCSISetPidInclusion)(&ids[2], FALSE), 0x20000000u);
    EXPECT_EQ(Driver().device.Last(ioctl::kSetPidInclusion).input, sim::CopyOf(&ids[1], 4));
    EXPECT_EQ(Driver().device.Last(ioctl::kClearPidInclusion).input, sim::CopyOf(&ids[2], 4));
}

TEST_F(Inclusion, WithoutTheDeviceItFailsAndLogsNoMoreThanTheCountedCharacters)
{
    Load();
    FencedBuffer memory(6);
    const ExtensionRecord record = {static_cast<const wchar_t*>(memory.Place(L"doc", 6)), 3};
    const uint32_t id = 0x4D2;

    EXPECT_EQ(DLL(ORVANE_ADCSetExtInclusion)(&record, TRUE), 0xE0000001);
    EXPECT_EQ(DLL(ORVANE_FileCSISetPidInclusion)(&id, TRUE), 0xE0000001);
    EXPECT_TRUE(
        Logged("[ORVANE_FileEntropyConfigExt()]: <<< ext: doc, numChar= 3, bSet= 1, Code= 6, Status= xe0000001"));
    EXPECT_TRUE(Logged("[ORVANE_FileEntropyConfigPid()]: <<< Pid= x000004D2, Set= 1, Code= x6, Status= xe0000001"));
}

TEST_F(Inclusion, IsNotSupportedWhenTheDriverIsSkipped)
{
    SetDword(kSettingsKey, L"SkipInitDriver", 1);
    Attach();
    ASSERT_EQ(DLL(ORVANE_InitializeEx)(kKernelModeOnly), 0x20000000u);
    EXPECT_EQ(DLL(ORVANE_ADCSetExtInclusion)(nullptr, TRUE), 0xE0000014);
    EXPECT_EQ(DLL(ORVANE_FileCSISetPidInclusion)(nullptr, TRUE), 0xE0000014);
}

} // namespace
} // namespace orvane::test
