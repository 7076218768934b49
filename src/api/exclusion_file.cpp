#include "api/exclusion_file.h"

#include "foundation/encrypted_file.h"
#include "foundation/log.h"
#include "foundation/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace orvane {
namespace {

constexpr auto kName = L"ReadVeldExcludeFile";

// The offsets count from the end of the header.
struct ExclusionHeader {
    uint32_t reserved1[4];
    uint32_t ulEntitySize;
    uint32_t reserved2[3];
    uint32_t DllNameOffset;
    uint32_t ProcessNameOffset;
    uint32_t EventTypeOffset;
    uint32_t EventTypeCount;
};
ORVANE_ASSERT_SIZE(ExclusionHeader, 48);
ORVANE_ASSERT_OFFSET(ExclusionHeader, ulEntitySize, 16);
ORVANE_ASSERT_OFFSET(ExclusionHeader, DllNameOffset, 32);

// Longer than any name that the content can hold, so that it always ends in a NUL.
using Name = std::array<wchar_t, kMaxExclusionSize / sizeof(wchar_t)>;

bool BuildPath(std::span<wchar_t> path)
{
    constexpr size_t kDriveLength = 2;

    wchar_t drive[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(drive, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    drive[kDriveLength] = L'\0';
    return FormatWide(path, L"%ws\\%ws\\%ws", drive, L"ProgramData", L"Quillon\\veld.cfg") >= 0;
}

// Whatever lies beyond the content reads as zeros.
template <typename T>
T ReadAt(std::span<const std::byte> content, size_t offset)
{
    T value = {};
    if (offset < content.size()) {
        std::memcpy(&value, &content[offset], std::min(sizeof(value), content.size() - offset));
    }
    return value;
}

void LogHeader(std::span<const std::byte> content)
{
    const auto header = ReadAt<ExclusionHeader>(content, 0);
    Log(kLogDebug, kName,
        L" ulEntitySize: %d , DllNameOffset: %d, ProcessNameOffset: %d, EventTypeOffset: %d, EventTypeCount: %d ",
        header.ulEntitySize, header.DllNameOffset, header.ProcessNameOffset, header.EventTypeOffset,
        header.EventTypeCount);
    Log(kLogDebug, kName, L" dllname: %ws, process name:%ws",
        ReadAt<Name>(content, sizeof(header) + header.DllNameOffset).data(),
        ReadAt<Name>(content, sizeof(header) + header.ProcessNameOffset).data());
}

} // namespace

HeapPtr<std::byte[]> ReadVeldExcludeFile(uint32_t& length) noexcept
{
    wchar_t path[MAX_PATH];
    DecryptedFile file;
    if (!BuildPath(path) || Failed(ReadEncryptedFile(kName, path, file))) {
        return nullptr;
    }
    auto& [content, size] = file.plaintext;
    Log(kLogDebug, kName, L"Decrypt success, size is %d", size);

    const std::optional<uint64_t> checksum = VerifyChecksum(kName, file);
    if (!checksum) {
        return nullptr;
    }
    if (size > kMaxExclusionSize) {
        Log(kLogError, kName, L"Veld exclude config size %d larger then 4K ", size);
        return nullptr;
    }

    Log(kLogError, kName, L"Checksum is  %lld\n", *checksum);
    LogHeader({content.get(), size});
    Log(kLogError, kName, L"Read veld local exclude config success");
    length = size;
    return std::move(content);
}

} // namespace orvane
