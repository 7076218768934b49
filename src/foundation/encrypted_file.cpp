#include "foundation/encrypted_file.h"

#include "foundation/checksum.h"
#include "foundation/crypt.h"
#include "foundation/log.h"

#include <cstring>

namespace orvane {
namespace {

constexpr uint64_t kChecksumMultiplier = 3;

Status ReadImage(const wchar_t* logName, const wchar_t* path, ByteBuffer& image)
{
    switch (ReadWholeFile(path, FILE_SHARE_READ, image)) {
    case ReadResult::Done:
        return QNCE_SUCCESS;
    case ReadResult::OpenFailed:
        Log(kLogError, logName, L"CreateFileW fail %d, %s\n", GetLastError(), path);
        return QNCE_ERROR_FILE;
    case ReadResult::NoSize:
        Log(kLogError, logName, L"GetFileSizeEx fail %d\n", GetLastError());
        break;
    case ReadResult::NoMemory:
        Log(kLogError, logName, L"No memory\n");
        return QNCE_ERROR_NO_MEMORY;
    case ReadResult::ReadFailed:
        Log(kLogError, logName, L"ReadFile fail %s\n", path);
        break;
    }
    return QNCE_ERROR_FAILED;
}

Status DecryptImage(const wchar_t* logName, ByteBuffer& image, ByteBuffer& plaintext)
{
    if (!QN_CRYPT_Init()) {
        Log(kLogError, logName, L"QN_CRYPT_Init fail\n");
        return QNCE_ERROR_FAILED;
    }

    uint32_t size = 0;
    QN_CRYPT_Decrypt(image.data.get(), image.size, nullptr, &size);
    if (size == 0) {
        Log(kLogError, logName, L"Decrypt size incorrect : %d\n", size);
        return QNCE_ERROR_FAILED;
    }
    HeapPtr<std::byte[]> data = AllocateArray<std::byte>(size);
    if (!data) {
        Log(kLogError, logName, L"No memory \n");
        return QNCE_ERROR_FAILED;
    }
    if (const uint32_t status = QN_CRYPT_Decrypt(image.data.get(), image.size, data.get(), &size)) {
        Log(kLogError, logName, L"Decrypt fail %lld \n", int64_t{status});
        return QNCE_ERROR_CHECKSUM;
    }

    plaintext = {std::move(data), size};
    return QNCE_SUCCESS;
}

} // namespace

Status ReadEncryptedFile(const wchar_t* logName, const wchar_t* path, DecryptedFile& file)
{
    ByteBuffer image;
    if (const Status status = ReadImage(logName, path, image); Failed(status)) {
        return status;
    }
    if (const Status status = DecryptImage(logName, image, file.plaintext); Failed(status)) {
        return status;
    }

    ContainerHeader header;
    std::memcpy(&header, image.data.get(), sizeof(header));
    file.length = header.data.length;
    return QNCE_SUCCESS;
}

std::optional<uint64_t> VerifyChecksum(const wchar_t* logName, const DecryptedFile& file, size_t minimumContent)
{
    uint64_t stored = 0;
    if (file.length < minimumContent + sizeof(stored) || file.length > file.plaintext.size) {
        Log(kLogError, logName, L"Exception occur while check checksum");
        return std::nullopt;
    }

    const size_t contentSize = file.length - sizeof(stored);
    std::memcpy(&stored, &file.plaintext.data[contentSize], sizeof(stored));
    const uint64_t computed = _ComputeChecksumPoly(file.plaintext.data.get(), contentSize, kChecksumMultiplier);
    if (stored != computed) {
        Log(kLogError, logName, L"Checksum no match. Config checksum %lld, claculated checksum %lld \n", stored,
            computed);
        return std::nullopt;
    }
    return computed;
}

} // namespace orvane
