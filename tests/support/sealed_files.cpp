#include "tests/support/sealed_files.h"

#include <wincrypt.h>

#include <numeric>

namespace orvane::test {
namespace {

sim::Bytes SixteenBytesFrom(uint8_t first)
{
    sim::Bytes bytes(16);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

} // namespace

sim::Bytes TestConfigKey()
{
    return SixteenBytesFrom(0);
}

void SetConfigKey(const sim::Bytes& key)
{
    DATA_BLOB clear = {static_cast<DWORD>(key.size()), const_cast<BYTE*>(key.data())};
    DATA_BLOB sealed = {};
    ASSERT_TRUE(CryptProtectData(&clear, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &sealed));
    const UniqueLocal block(sealed.pbData);
    SetValue(kSettingsKey, L"ConfigKey", REG_BINARY, sealed.pbData, sealed.cbData);
}

sim::Bytes WithChecksum(sim::Bytes content, uint64_t multiplier)
{
    const uint64_t checksum = std::accumulate(content.begin(), content.end(), uint64_t{0},
                                              [=](uint64_t sum, uint8_t byte) { return sum * multiplier + byte; });
    sim::Poke(content, content.size(), checksum);
    return content;
}

sim::Bytes InWholeBlocks(sim::Bytes plaintext)
{
    plaintext.resize((plaintext.size() + 15) / 16 * 16);
    return plaintext;
}

sim::Bytes Seal(const sim::Bytes& plaintext)
{
    const sim::Bytes contentKey = SixteenBytesFrom(0x40);
    const sim::Bytes iv = SixteenBytesFrom(0x80);
    const sim::Bytes wrappedKey = sim::WrapKey(sim::AesKey(TestConfigKey()).Handle(), contentKey);
    const sim::Bytes data = sim::AesKey(contentKey).Encrypt(InWholeBlocks(plaintext), iv);

    sim::Bytes image(36);
    const auto append = [&](size_t field, const sim::Bytes& region, size_t length) {
        sim::Poke(image, field, static_cast<uint32_t>(length));
        sim::Poke(image, field + 4, static_cast<uint32_t>(image.size() - 36));
        image.insert(image.end(), region.begin(), region.end());
    };
    append(12, iv, iv.size());
    append(20, wrappedKey, wrappedKey.size());
    append(28, data, plaintext.size());
    sim::Poke(image, 8, static_cast<uint32_t>(image.size()));
    return image;
}

SealedFiles::SealedFiles(HMODULE module, const std::filesystem::path& folder)
    : m_exclusionFile(folder / L"veld.cfg"),
      m_keyUnwrap(module),
      m_createFile(module, [this](const wchar_t* path, auto... rest) {
          const bool exclusions = path && std::wstring_view(path) == L"C:\\ProgramData\\Quillon\\veld.cfg";
          return m_createFile.Next(exclusions ? m_exclusionFile.c_str() : path, rest...);
      })
{
    SetConfigKey();
}

sim::Bytes SealedFiles::WriteExclusionFile(const sim::Bytes& content) const
{
    const sim::Bytes plaintext = WithChecksum(content);
    WriteBytes(m_exclusionFile, Seal(plaintext));
    return InWholeBlocks(plaintext);
}

} // namespace orvane::test
