#include "foundation/crypt.h"

#include "tests/support/sealed_files.h"

#include <wincrypt.h>

#include <random>

namespace orvane::test {
namespace {

using sim::Bytes;

constexpr uint32_t kInvalidParameter = 0xC000000D;
constexpr uint32_t kBufferTooSmall = 0xE000000E;

Bytes FromHex(std::string_view digits)
{
    Bytes bytes;
    for (size_t at = 0; at < digits.size(); at += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(digits.substr(at, 2)), nullptr, 16)));
    }
    return bytes;
}

// The rules of the header, stated apart from the library's.
bool IsWellFormed(const Bytes& image)
{
    if (image.size() < 36 || sim::Peek<uint32_t>(image, 8) > image.size()) {
        return false;
    }
    return std::ranges::all_of(std::array{12, 20, 28}, [&](size_t field) {
        const uint64_t length = sim::Peek<uint32_t>(image, field);
        const uint64_t occupied = field == 28 ? (length + 15) & ~uint64_t{15} : length;
        return length != 0 && 36 + occupied + sim::Peek<uint32_t>(image, field + 4) <= image.size();
    });
}

class CryptTest : public SandboxTest {
protected:
    CryptTest() { EXPECT_TRUE(QN_CRYPT_Init()); }

    // The image and the output both end where memory ends. The output is cut to the length that the call reports.
    uint32_t Decrypt(const Bytes& image, Bytes& output)
    {
        auto length = static_cast<uint32_t>(output.size());
        void* buffer = m_output.Place(output);
        const uint32_t status =
            QN_CRYPT_Decrypt(m_image.Place(image), static_cast<uint32_t>(image.size()), buffer, &length);
        output = sim::CopyOf(buffer, std::min<size_t>(length, output.size()));
        return status;
    }

    uint32_t Decrypt(const Bytes& image)
    {
        Bytes output(256);
        return Decrypt(image, output);
    }

    const HMODULE m_module = GetModuleHandleW(nullptr);
    const SealedFiles m_files{m_module, Scratch()};

    // A redirect must precede the binding of the table.
    int m_providersOpened = 0;
    int m_providersClosed = 0;
    SIM_REDIRECT(BCryptOpenAlgorithmProvider)
    m_open{m_module, [this](auto... arguments) {
               ++m_providersOpened;
               return m_open.Next(arguments...);
           }};
    SIM_REDIRECT(BCryptCloseAlgorithmProvider)
    m_close{m_module, [this](auto... arguments) {
                ++m_providersClosed;
                return m_close.Next(arguments...);
            }};

    FencedBuffer m_image{256};
    FencedBuffer m_output{256};
};

TEST_F(CryptTest, TheStandInWrapsAndUnwrapsTheVectorOfRfc3394)
{
    const sim::AesKey keyEncryptionKey(FromHex("000102030405060708090A0B0C0D0E0F"));
    const Bytes key = FromHex("00112233445566778899AABBCCDDEEFF");
    Bytes wrapped = FromHex("1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5");

    EXPECT_EQ(sim::WrapKey(keyEncryptionKey.Handle(), key), wrapped);
    EXPECT_EQ(sim::UnwrapKey(keyEncryptionKey.Handle(), wrapped), key);
    wrapped.back() ^= 1;
    EXPECT_EQ(sim::UnwrapKey(keyEncryptionKey.Handle(), wrapped), std::nullopt);
}

TEST_F(CryptTest, AContainerMadeByOpensslDecryptsWithItsPadding)
{
    Bytes image = ReadBytes(ORVANE_SOURCE_DIR L"/tests/fixtures/container.bin");
    const auto imageLength = static_cast<uint32_t>(image.size());

    uint32_t size = 0;
    ASSERT_EQ(QN_CRYPT_Decrypt(image.data(), imageLength, nullptr, &size), kBufferTooSmall);
    ASSERT_EQ(size, 32u);
    Bytes plaintext(size);
    ASSERT_EQ(QN_CRYPT_Decrypt(image.data(), imageLength, plaintext.data(), &size), 0u);

    Bytes expected = WithChecksum(FromHex("070000000200000007040000"));
    expected.resize(32, 12);
    EXPECT_EQ(plaintext, expected);
}

TEST_F(CryptTest, TheOutputMustBeThereAndHoldWholeBlocks)
{
    Bytes image = Seal(Bytes(20, 'x'));
    const auto imageLength = static_cast<uint32_t>(image.size());
    Bytes output(64, 0xCC);

    uint32_t size = 31;
    EXPECT_EQ(QN_CRYPT_Decrypt(image.data(), imageLength, output.data(), &size), kBufferTooSmall);
    EXPECT_EQ(size, 32u);

    size = 64;
    EXPECT_EQ(QN_CRYPT_Decrypt(image.data(), imageLength, nullptr, &size), kInvalidParameter);
    EXPECT_EQ(QN_CRYPT_Decrypt(nullptr, imageLength, output.data(), &size), kInvalidParameter);
    EXPECT_EQ(QN_CRYPT_Decrypt(image.data(), imageLength, output.data(), nullptr), kInvalidParameter);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(output, Bytes(64, 0xCC));

    EXPECT_EQ(QN_CRYPT_Decrypt(image.data(), imageLength, output.data(), &size), 0u);
    EXPECT_EQ(size, 32u);
}

TEST_F(CryptTest, AKeyThatIsMissingUnusableOrWrongLeavesTheOutputAlone)
{
    const Bytes image = Seal(Bytes(16, 'x'));
    const Bytes key = TestConfigKey();
    const struct {
        const char* what;
        std::function<void()> configure;
        uint32_t status;
    } cases[] = {
        {"missing", [] { DeleteValue(kSettingsKey, L"ConfigKey"); }, kInvalidParameter},
        {"in the clear", [&] { SetValue(kSettingsKey, L"ConfigKey", REG_BINARY, key.data(), 16); }, kInvalidParameter},
        {"too short", [] { SetConfigKey(Bytes(15)); }, kInvalidParameter},
        {"too long", [] { SetConfigKey(Bytes(32)); }, kInvalidParameter},
        {"another", [] { SetConfigKey(Bytes(16, 7)); }, sim::KeyUnwrap::kDataError},
    };
    for (const auto& [what, configure, status] : cases) {
        configure();
        Bytes output(16, 0xCC);
        EXPECT_EQ(Decrypt(image, output), status) << what;
        EXPECT_EQ(output, Bytes(16, 0xCC)) << what;
    }
    EXPECT_EQ(m_providersClosed, m_providersOpened);
}

TEST_F(CryptTest, TheClearKeyIsWipedBeforeItsMemoryIsGivenBack)
{
    const Bytes image = Seal(Bytes(16, 'x'));
    std::vector<Bytes> freed;
    const SIM_REDIRECT(LocalFree) localFree(m_module, [&](HLOCAL block) {
        freed.push_back(sim::CopyOf(block, 16));
        return localFree.Next(block);
    });

    EXPECT_EQ(Decrypt(image), 0u);
    EXPECT_THAT(freed, testing::ElementsAre(Bytes(16)));
}

TEST_F(CryptTest, DamagedContainersAreRefusedBeforeAnyCryptographyOrStayWithinTheirBytes)
{
    const Bytes intact = Seal(Bytes(20, 'x'));
    std::mt19937 random(3394);
    const auto below = [&](size_t limit) { return static_cast<uint32_t>(random() % limit); };
    // Small values probe the edges of the image; those just below 2^32 make a sum or a rounding wrap around.
    const auto field = [&] { return std::array{below(130), 0u - below(130), below(1ull << 32)}[below(3)]; };

    // DPAPI would take nearly all of the time.
    const SIM_REDIRECT(CryptUnprotectData) unprotect(m_module, [](auto, auto, auto, auto, auto, auto, DATA_BLOB* key) {
        *key = {16, static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, 16))};
        std::ranges::copy(TestConfigKey(), key->pbData);
        return TRUE;
    });

    int accepted = 0;
    for (int round = 0; round < 20'000; ++round) {
        Bytes image = intact;
        for (uint32_t changes = 1 + below(3); changes != 0; --changes) {
            sim::Poke(image, 8 + 4 * below(7), field());
        }
        if (below(4) == 0) {
            image.resize(below(image.size()));
        }

        const int opened = m_providersOpened;
        const uint32_t status = Decrypt(image);
        ASSERT_EQ(m_providersOpened != opened, IsWellFormed(image)) << testing::PrintToString(image);
        ASSERT_TRUE(IsWellFormed(image) || status == kInvalidParameter) << testing::PrintToString(image);
        accepted += status == 0;
    }
    EXPECT_GT(accepted, 50);
    EXPECT_EQ(m_providersClosed, m_providersOpened);
}

} // namespace
} // namespace orvane::test
