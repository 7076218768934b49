#include "tests/support/driver_test.h"

namespace orvane::test {
namespace {

constexpr BackupInfo kInfo = {{0, 2, 3, 4}};
constexpr uint32_t kUnwritten = 0xAAAAAAAA;

// The driver's file is m_available bytes of 7.
class BackupRead : public DriverTest {
protected:
    BackupRead()
    {
        Attach();
        Driver().port.OnCommand([this](const sim::Bytes& message, std::span<uint8_t> output, DWORD& returned) {
            m_message = message;
            m_capacity = output.size();
            returned = static_cast<DWORD>(std::min(output.size(), m_available));
            std::fill_n(output.begin(), returned, 7);
            return m_result;
        });
    }

    // The library connects to the port on a thread of its own.
    void Connect()
    {
        Start();
        ASSERT_TRUE(Eventually([&] { return Read(1, 1) == 0x20000000; }));
        m_message.clear();
    }

    uint32_t Read(uint32_t length, uint32_t bufferSize)
    {
        m_buffer.assign(bufferSize, 0);
        m_count = kUnwritten;
        return DLL(ORVANE_BackupReadFile)(&kInfo, 16, m_buffer.data(), 0, 0x1234, length, bufferSize, &m_count);
    }

    size_t m_available = SIZE_MAX;
    HRESULT m_result = S_OK;
    sim::Bytes m_message;
    size_t m_capacity = 0;

    sim::Bytes m_buffer;
    uint32_t m_count = kUnwritten;
};

TEST_F(BackupRead, AsksForAtLeastAPageAndCountsNoMoreThanWasWanted)
{
    Connect();
    const struct {
        uint32_t length, bufferSize, available, asked, capacity, count, written;
    } cases[] = {
        {100, 200, 9000, 4096, 4096, 100, 100},
        {4095, 4095, 30, 4096, 4096, 30, 30},
        {4096, 5000, 9000, 4096, 5000, 4096, 5000},
        {8000, 8000, 6000, 8000, 8000, 6000, 6000},
    };
    for (const auto& [length, bufferSize, available, asked, capacity, count, written] : cases) {
        SCOPED_TRACE(length);
        m_available = available;
        EXPECT_EQ(Read(length, bufferSize), 0x20000000u);

        const uint32_t message[] = {0x64616552, 0, 2, 3, 4, 0, 0x1234, asked};
        EXPECT_EQ(m_message, sim::CopyOf(message, 32));
        EXPECT_EQ(m_capacity, capacity);
        EXPECT_EQ(m_count, count);
        EXPECT_EQ(std::ranges::count(m_buffer, 7), written);
    }
}

TEST_F(BackupRead, BadParametersNeverReachTheDriver)
{
    Connect();
    char buffer[8];
    const struct {
        BackupInfo info;
        uint32_t infoSize, offsetHigh, length, bufferSize, count;
    } cases[] = {
        {kInfo, 15, 0, 8, 8, kUnwritten},
        {{{1, 0, 3, 4}}, 16, 0, 8, 8, kUnwritten},
        {{{1, 2, 0, 4}}, 16, 0, 8, 8, kUnwritten},
        {{{1, 2, 3, 0}}, 16, 0, 8, 8, kUnwritten},
        {kInfo, 16, 0x1F, 8, 8, 0},
        {kInfo, 16, 0, 0, 8, 0},
        {kInfo, 16, 0, 9, 8, 0},
        {kInfo, 16, 0, 8, 0x4000000, 0},
    };
    const auto read = DLL(ORVANE_BackupReadFile);
    for (const auto& [info, infoSize, offsetHigh, length, bufferSize, count] : cases) {
        m_count = kUnwritten;
        EXPECT_EQ(read(&info, infoSize, buffer, offsetHigh, 0, length, bufferSize, &m_count), 0xE0000009);
        EXPECT_EQ(m_count, count);
    }
    EXPECT_EQ(read(nullptr, 16, buffer, 0, 0, 8, 8, &m_count), 0xE0000009);
    EXPECT_EQ(read(&kInfo, 16, nullptr, 0, 0, 8, 8, &m_count), 0xE0000009);
    EXPECT_EQ(read(&kInfo, 16, buffer, 0, 0, 8, 8, nullptr), 0xE0000009);

    EXPECT_TRUE(m_message.empty());
    EXPECT_TRUE(Logged("E [ORVANE_BackupReadFile()]: OffsetHigh= x1f\n"));
}

TEST_F(BackupRead, TheDriversFailuresAndAFaultingBufferBecomeStatuses)
{
    Connect();
    const std::pair<HRESULT, uint32_t> cases[] = {
        {0x80070490, 0xE000000F}, {0x80070057, 0xE0000009}, {0x800705AA, 0xE000000D}, {0x80070005, 0xE0000001}};
    for (const auto& [result, status] : cases) {
        m_result = result;
        EXPECT_EQ(Read(8, 8), status);
        EXPECT_EQ(m_count, 0u);
    }
    EXPECT_TRUE(Logged("<<< Backup read failed, HRESULT= x80070005"));

    m_result = S_OK;
    EXPECT_EQ(DLL(ORVANE_BackupReadFile)(&kInfo, 16, FencedBuffer(0).Fence(), 0, 0, 8, 8, &m_count), 0xE0000001);
    EXPECT_TRUE(Logged("<<< Backup read failed, exception occurs during data copy."));
}

TEST_F(BackupRead, WithoutTheKernelModePartItSucceedsAndWritesNothing)
{
    EXPECT_EQ(Read(8, 8), 0x20000000u);
    EXPECT_EQ(m_count, kUnwritten);

    ASSERT_EQ(DLL(ORVANE_InitializeEx)(0x20002), 0x20000000u);
    EXPECT_EQ(Read(8, 8), 0x20000000u);
    EXPECT_EQ(m_count, kUnwritten);
}

} // namespace
} // namespace orvane::test
