#include "foundation/crypt.h"

#include "foundation/config_key.h"
#include "foundation/load_order.h"
#include "foundation/lock.h"
#include "foundation/owners.h"

#include <bcrypt.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <span>
#include <tuple>

namespace orvane {
namespace {

constexpr uint64_t kBlockSize = 16;

// All of these must be there, although the decryption calls only seven.
// clang-format off
#define ORVANE_CRYPT_FUNCTIONS(X)     \
    X(BCryptOpenAlgorithmProvider)    \
    X(BCryptCloseAlgorithmProvider)   \
    X(BCryptGenRandom)                \
    X(BCryptGetProperty)              \
    X(BCryptSetProperty)              \
    X(BCryptGenerateSymmetricKey)     \
    X(BCryptExportKey)                \
    X(BCryptImportKey)                \
    X(BCryptDestroyKey)               \
    X(BCryptEncrypt)                  \
    X(BCryptDecrypt)                  \
    X(BCryptGenerateKeyPair)          \
    X(BCryptImportKeyPair)            \
    X(BCryptFinalizeKeyPair)          \
    X(BCryptVerifySignature)          \
    X(BCryptSignHash)                 \
    X(BCryptCreateHash)               \
    X(BCryptHashData)                 \
    X(BCryptFinishHash)               \
    X(BCryptDestroyHash)
// clang-format on

struct CryptTable {
#define ORVANE_DECLARE(name) decltype(&::name) name;
    ORVANE_CRYPT_FUNCTIONS(ORVANE_DECLARE)
#undef ORVANE_DECLARE

    bool Bind(HMODULE module)
    {
        bool complete = true;
#define ORVANE_BIND(name) complete &= BindFunction(module, #name, name);
        ORVANE_CRYPT_FUNCTIONS(ORVANE_BIND)
#undef ORVANE_BIND
        return complete;
    }
};

// The table is written once, under the lock and before the flag is set.
[[gnu::init_priority(load_order::kFoundation)]] CLockEvent g_bindLock;
CryptTable g_crypt;
std::atomic<bool> g_loaded;

constexpr auto kCloseProvider = [](BCRYPT_ALG_HANDLE provider) { g_crypt.BCryptCloseAlgorithmProvider(provider, 0); };
constexpr auto kDestroyKey = [](BCRYPT_KEY_HANDLE key) { g_crypt.BCryptDestroyKey(key); };

using UniqueProvider = Unique<BCRYPT_ALG_HANDLE, kCloseProvider>;

// A key and the memory in which the provider keeps it.
struct Key {
    explicit Key(ULONG length) : objectLength(length), object(AllocateArray<UCHAR>(length)) {}
    ~Key()
    {
        handle.Reset();
        if (object) {
            SecureZeroMemory(object.get(), objectLength);
        }
    }

    const ULONG objectLength;
    const HeapPtr<UCHAR[]> object;
    Unique<BCRYPT_KEY_HANDLE, kDestroyKey> handle;
};

struct Regions {
    std::span<UCHAR> iv;
    std::span<UCHAR> wrappedKey;
    std::span<UCHAR> data;
};

ULONG SizeOf(std::span<const UCHAR> bytes)
{
    return static_cast<ULONG>(bytes.size());
}

// Empty when the region does not lie within the area. The sum of two 32-bit fields cannot wrap around in 64 bits.
std::span<UCHAR> RegionOf(std::span<UCHAR> area, uint64_t offset, uint64_t length)
{
    return offset + length <= area.size() ? area.subspan(offset, length) : std::span<UCHAR>();
}

std::optional<Regions> FindRegions(std::span<UCHAR> image)
{
    ContainerHeader header;
    if (image.size() < sizeof(header)) {
        return std::nullopt;
    }
    std::memcpy(&header, image.data(), sizeof(header));

    const std::span<UCHAR> area = image.subspan(sizeof(header));
    const Regions regions = {
        .iv = RegionOf(area, header.iv.offset, header.iv.length),
        .wrappedKey = RegionOf(area, header.wrappedKey.offset, header.wrappedKey.length),
        .data = RegionOf(area, header.data.offset, (header.data.length + kBlockSize - 1) / kBlockSize * kBlockSize),
    };
    if (header.imageSize > image.size() || regions.iv.empty() || regions.wrappedKey.empty() || regions.data.empty()) {
        return std::nullopt;
    }
    return regions;
}

uint32_t UnwrapContentKey(BCRYPT_ALG_HANDLE provider, std::span<UCHAR> wrappedKey, Key& keyEncryptionKey,
                          Key& contentKey)
{
    ConfigKey secret;
    if (!secret.Read()) {
        return kNtInvalidParameter;
    }
    const uint32_t status = g_crypt.BCryptGenerateSymmetricKey(
        provider, keyEncryptionKey.handle.Put(), keyEncryptionKey.object.get(), keyEncryptionKey.objectLength,
        secret.Bytes().data(), SizeOf(secret.Bytes()), 0);
    if (IsNegative(status)) {
        return status;
    }
    return g_crypt.BCryptImportKey(provider, keyEncryptionKey.handle.Get(), L"Rfc3565KeyWrapBlob",
                                   contentKey.handle.Put(), contentKey.object.get(), contentKey.objectLength,
                                   wrappedKey.data(), SizeOf(wrappedKey), 0);
}

uint32_t DecryptData(const Key& contentKey, const Regions& regions, void* output, uint32_t& outputLength)
{
    ULONG length = 0;
    const auto decrypt = [&](void* buffer, ULONG capacity) -> uint32_t {
        return g_crypt.BCryptDecrypt(contentKey.handle.Get(), regions.data.data(), SizeOf(regions.data), nullptr,
                                     regions.iv.data(), SizeOf(regions.iv), static_cast<UCHAR*>(buffer), capacity,
                                     &length, 0);
    };

    if (const uint32_t status = decrypt(nullptr, 0); IsNegative(status)) {
        return status;
    }
    if (length > outputLength) {
        outputLength = length;
        return QNCE_ERROR_BUFFER_TOO_SMALL;
    }
    if (!output) {
        return kNtInvalidParameter;
    }
    if (const uint32_t status = decrypt(output, length); IsNegative(status)) {
        return status;
    }
    outputLength = length;
    return kNtSuccess;
}

} // namespace

bool QN_CRYPT_Init()
{
    if (g_loaded) {
        return true;
    }

    // Loaded outside the lock, which must not be held while waiting for the loader's.
    UniqueModule module(LoadLibraryA("bcrypt.dll"));
    CryptTable table = {};
    if (!module || !table.Bind(module.Get())) {
        return false;
    }

    const ScopedLock lock(g_bindLock);
    if (!g_loaded) {
        g_crypt = table;
        g_loaded = true;
        std::ignore = module.Release();
    }
    return true;
}

uint32_t QN_CRYPT_Decrypt(void* image, uint32_t imageLength, void* output, uint32_t* outputLength)
{
    if (!image || !outputLength) {
        return kNtInvalidParameter;
    }
    const std::optional<Regions> regions = FindRegions({static_cast<UCHAR*>(image), imageLength});
    if (!regions) {
        return kNtInvalidParameter;
    }
    if (!g_loaded) {
        return kNtUnsuccessful;
    }

    UniqueProvider provider;
    uint32_t status = g_crypt.BCryptOpenAlgorithmProvider(provider.Put(), BCRYPT_AES_ALGORITHM, nullptr, 0);
    if (IsNegative(status)) {
        return status;
    }
    ULONG objectLength = 0;
    ULONG written = 0;
    status = g_crypt.BCryptGetProperty(provider.Get(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<UCHAR*>(&objectLength),
                                       sizeof(objectLength), &written, 0);
    if (IsNegative(status)) {
        return status;
    }

    Key keyEncryptionKey(objectLength);
    Key contentKey(objectLength);
    if (!keyEncryptionKey.object || !contentKey.object) {
        return kNtNoMemory;
    }
    status = UnwrapContentKey(provider.Get(), regions->wrappedKey, keyEncryptionKey, contentKey);
    return IsNegative(status) ? status : DecryptData(contentKey, *regions, output, *outputLength);
}

} // namespace orvane
