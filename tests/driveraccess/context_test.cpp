#include "driveraccess/context.h"

#include "sim/redirect.h"
#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

using namespace std::literals;

constexpr uint32_t kSuccess = 0x20000000;
constexpr uint32_t kFailed = 0xE0000001;
constexpr uint32_t kInvalidParameter = 0xE0000009;
constexpr uint32_t kBufferTooSmall = 0xE000000E;
constexpr uint32_t kNotFound = 0xE000000F;

constexpr uint32_t kFlag = 0x1221A001;
constexpr uint32_t kStrings = 0x1223A002;
constexpr uint32_t kExtensions = 0x1225A002;
constexpr uint32_t kBuffer = 1;

class ContextTest : public SandboxTest {
protected:
    ContextTest() { m_context.AddBufferConfig(kBuffer); }

    // Asks for the size, is refused one unit less, and reads into exactly that much.
    template <typename Unit = wchar_t, typename Getter>
    std::basic_string<Unit> Get(Getter getter, uint32_t id)
    {
        uint32_t size = 100;
        EXPECT_EQ((m_context.*getter)(id, nullptr, &size), kBufferTooSmall);
        Unit* out = static_cast<Unit*>(m_buffer.Fence()) - size;
        --size;
        EXPECT_EQ((m_context.*getter)(id, out + 1, &size), kBufferTooSmall);
        EXPECT_EQ((m_context.*getter)(id, out, &size), kSuccess);
        return {out, size};
    }

    COnAccessMgrContext m_context{0x1000000, {}};
    const FencedBuffer m_buffer{200};
};

TEST_F(ContextTest, TheOnAccessContextStartsWithItsTenEmptyItems)
{
    for (const uint32_t id : {0x1221A001, 0x1221A008, 0x1221A006, 0x12210001, 0x12210002}) {
        uint32_t value = 9;
        EXPECT_EQ(m_context.GetFlag(id, &value), kSuccess);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(m_context.SetFlag(id, id), kSuccess);
        m_context.GetFlag(id, &value);
        EXPECT_EQ(value, id);
    }
    for (const uint32_t id : {0x1223A002, 0x1223A003, 0x12260003, 0x12260002, 0x1225A002}) {
        EXPECT_EQ(Get(&CContext::GetMultiString, id), L"\0\0"s);
    }
}

TEST_F(ContextTest, ASetterReplacesWhatTheGetterReturns)
{
    m_context.SetMultiString(kStrings, L"old\0");
    EXPECT_EQ(m_context.SetMultiString(kStrings, L"C:\\a\\\0b\0B\0"), kSuccess);
    EXPECT_EQ(Get(&CContext::GetMultiString, kStrings), L"C:\\a\\\0b\0\0"s);

    EXPECT_EQ(m_context.SetFileExtensions(kExtensions, L"exe\0*\0dll\0"), kSuccess);
    EXPECT_EQ(Get(&CContext::GetFileExtensions, kExtensions), L"dll\0exe\0\0"s);

    EXPECT_EQ(m_context.SetString(kBuffer, L"text"), kSuccess);
    EXPECT_EQ(Get(&CContext::GetString, kBuffer), L"text\0"s);
    EXPECT_EQ(m_context.SetBinary(kBuffer, "a\0b", 3), kSuccess);
    EXPECT_EQ(Get<char>(&CContext::GetBinary, kBuffer), "a\0b"s);
}

TEST_F(ContextTest, AnItemOfAnotherKindIsNotFoundAndANullPointerIsRefusedFirst)
{
    uint32_t size = 0;
    for (const uint32_t id : {kFlag, kStrings, kExtensions, kBuffer, 2u}) {
        const auto found = [](Status status) { return status != kNotFound; };
        EXPECT_EQ(found(m_context.SetFlag(id, 1)), id == kFlag);
        EXPECT_EQ(found(m_context.SetMultiString(id, L"")), id == kStrings);
        EXPECT_EQ(found(m_context.SetFileExtensions(id, L"")), id == kExtensions);
        EXPECT_EQ(found(m_context.GetMultiString(id, nullptr, &size)), id == kStrings || id == kExtensions);
        EXPECT_EQ(found(m_context.SetString(id, L"")), id == kBuffer);
        EXPECT_EQ(found(m_context.GetBinary(id, nullptr, &size)), id == kBuffer);

        EXPECT_THAT(
            (std::array{m_context.GetFlag(id, nullptr), m_context.SetString(id, nullptr),
                        m_context.GetString(id, nullptr, nullptr), m_context.SetMultiString(id, nullptr),
                        m_context.GetMultiString(id, nullptr, nullptr), m_context.SetFileExtensions(id, nullptr),
                        m_context.SetBinary(id, nullptr, 0), m_context.GetBinary(id, nullptr, nullptr)}),
            testing::Each(kInvalidParameter));
    }
}

TEST_F(ContextTest, WithoutMemoryASetterFailsAndAStringKeepsItsText)
{
    m_context.SetString(kBuffer, L"old");
    const SIM_REDIRECT(calloc) noMemory(GetModuleHandleW(nullptr), [](size_t, size_t) { return nullptr; });

    EXPECT_EQ(m_context.SetMultiString(kStrings, L"a\0"), kFailed);
    EXPECT_EQ(m_context.SetFileExtensions(kExtensions, L"a\0"), kFailed);
    EXPECT_EQ(m_context.SetString(kBuffer, L"new"), kFailed);
    EXPECT_FALSE(m_context.AddFlagConfig(2, 0));
    EXPECT_EQ(Get(&CContext::GetString, kBuffer), L"old\0"s);
}

TEST_F(ContextTest, AContextWithoutItsStoreIsNotInitialized)
{
    bool first = true;
    const SIM_REDIRECT(malloc) allocate(GetModuleHandleW(nullptr), [&](size_t size) {
        return std::exchange(first, false) ? nullptr : allocate.Next(size);
    });
    COnAccessMgrContext context(1, {});

    EXPECT_EQ(context.SetFlag(kFlag, 1), 0xE0000002);
    EXPECT_EQ(context.GetFlag(kFlag, nullptr), kInvalidParameter);
}

} // namespace
} // namespace orvane::test
