#include "api/exclusion_file.h"

#include "tests/support/captured_log.h"
#include "tests/support/sealed_files.h"

#include <list>

namespace orvane::test {
namespace {

using sim::Bytes;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;

constexpr uint32_t kUntouched = 0xCCCCCCCC;

Bytes Exclusions(uint32_t dllNameOffset, uint32_t processNameOffset, const Bytes& data)
{
    Bytes content;
    sim::Poke(content, 16, 77);
    sim::Poke(content, 32, std::array{dllNameOffset, processNameOffset, 30u, 2u});
    content.insert(content.end(), data.begin(), data.end());
    return content;
}

// Makes every array that the linked-in code allocates end at a no-access page.
class FencedAllocations {
    void* Allocate(size_t count, size_t size)
    {
        return m_blocks.emplace_back(m_buffers.emplace_back(count * size).Place(Bytes(count * size)));
    }

    void Free(void* block)
    {
        if (std::ranges::count(m_blocks, block) == 0) {
            m_free.Next(block);
        }
    }

    std::list<FencedBuffer> m_buffers;
    std::list<void*> m_blocks;
    SIM_REDIRECT(calloc) m_calloc { GetModuleHandleW(nullptr), this, &FencedAllocations::Allocate };
    SIM_REDIRECT(free) m_free { GetModuleHandleW(nullptr), this, &FencedAllocations::Free };
};

class ExclusionFileTest : public SandboxTest {
protected:
    std::optional<Bytes> Read()
    {
        uint32_t length = kUntouched;
        const HeapPtr<std::byte[]> content = ReadVeldExcludeFile(length);
        m_lines = m_log.Take();
        EXPECT_EQ(length == kUntouched, content == nullptr);
        return content ? std::optional(sim::CopyOf(content.get(), length)) : std::nullopt;
    }

    CapturedLog m_log;
    std::vector<std::string> m_lines; // of the last Read
    const SealedFiles m_files{GetModuleHandleW(nullptr), Scratch()};
};

TEST_F(ExclusionFileTest, AValidFileIsLoggedAndHandedOverInWholeBlocks)
{
    const Bytes content = Exclusions(0, 12, sim::CopyOf(L"a.dll\0b.exe", 24));
    const Bytes expected = m_files.WriteExclusionFile(content);
    const auto checksum = sim::Peek<int64_t>(expected, content.size());

    EXPECT_EQ(Read(), expected);
    EXPECT_THAT(m_lines,
                ElementsAre("40 [ReadVeldExcludeFile]: Decrypt success, size is 80",
                            "20 [ReadVeldExcludeFile]: Checksum is  " + std::to_string(checksum) + "\n",
                            "40 [ReadVeldExcludeFile]:  ulEntitySize: 77 , DllNameOffset: 0, ProcessNameOffset: 12, "
                            "EventTypeOffset: 30, EventTypeCount: 2 ",
                            "40 [ReadVeldExcludeFile]:  dllname: a.dll, process name:b.exe",
                            "20 [ReadVeldExcludeFile]: Read veld local exclude config success"));
}

TEST_F(ExclusionFileTest, TheDecryptedDataMayFillFourKilobytesAndNoMore)
{
    const Bytes largest = m_files.WriteExclusionFile(Bytes(4088, 1));
    EXPECT_EQ(Read(), largest);

    m_files.WriteExclusionFile(Bytes(4089, 1));
    EXPECT_EQ(Read(), std::nullopt);
    EXPECT_THAT(m_lines.back(), EndsWith("Veld exclude config size 4112 larger then 4K "));
}

TEST_F(ExclusionFileTest, EachFaultOfTheFileHasItsOwnLine)
{
    EXPECT_EQ(Read(), std::nullopt);
    EXPECT_THAT(m_lines,
                ElementsAre("20 [ReadVeldExcludeFile]: CreateFileW fail 2, C:\\ProgramData\\Quillon\\veld.cfg\n"));

    const std::pair<Bytes, std::string> cases[] = {
        {{}, "GetFileSizeEx fail "},
        {Bytes(35, 1), "Decrypt size incorrect : 0\n"},
        {Seal(Bytes(7)), "Exception occur while check checksum"},
        {Seal(WithChecksum({1, 2}, 5)), "Checksum no match. Config checksum 7, claculated checksum 5 \n"},
    };
    for (const auto& [file, line] : cases) {
        WriteBytes(m_files.ExclusionFile(), file);
        EXPECT_EQ(Read(), std::nullopt);
        EXPECT_THAT(m_lines.back(), StartsWith("20 [ReadVeldExcludeFile]: " + line));
    }
}

TEST_F(ExclusionFileTest, FieldsAndNamesAreReadOnlyWithinThePlaintext)
{
    const FencedAllocations fenced;

    m_files.WriteExclusionFile({});
    EXPECT_TRUE(Read());
    EXPECT_THAT(m_lines, Contains(EndsWith("EventTypeOffset: 0, EventTypeCount: 0 ")));

    for (const uint32_t farAway : {16u, 0x7FFFFFF0u, 0xFFFFFFE0u}) {
        m_files.WriteExclusionFile(Exclusions(farAway, farAway + 1, Bytes(8)));
        EXPECT_TRUE(Read());
        EXPECT_THAT(m_lines, Contains(EndsWith(" dllname: , process name:"))) << farAway;
    }

    // Neither this name nor the checksum behind it holds a NUL.
    m_files.WriteExclusionFile(Exclusions(0, 1, Bytes(4040, 'A')));
    EXPECT_TRUE(Read());
}

} // namespace
} // namespace orvane::test
