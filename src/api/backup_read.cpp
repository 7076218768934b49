#include "api/command_call.h"
#include "foundation/guard.h"
#include "foundation/log.h"
#include "foundation/state.h"
#include "transport/comm_port.h"
#include "transport/kernel_messages.h"

#include <orvane/commands.h>

#include <algorithm>

namespace orvane {
namespace {

constexpr auto kName = L"ORVANE_BackupReadFile()";

// The driver is never asked for less, so a shorter read goes through a buffer of ours.
constexpr uint32_t kMinReadSize = 4096;
constexpr uint32_t kBufferSizeLimit = 64 << 20;

struct BackupRead {
    const BackupInfo* info;
    uint32_t infoSize;
    void* buffer;
    uint32_t offsetHigh;
    uint32_t offsetLow;
    uint32_t bytesToRead;
    uint32_t bufferSize;
    uint32_t* bytesRead;
};

// Clears the caller's count as soon as the pointers and the backup info have passed.
std::optional<BackupReadMessage> BuildMessage(const BackupRead& read)
{
    if (!read.info || !read.buffer || !read.bytesRead || read.infoSize != sizeof(BackupInfo)) {
        return std::nullopt;
    }
    const auto info = CopyRecord<BackupInfo>(read.info);
    if (info.Numbers[1] == 0 || info.Numbers[2] == 0 || info.Numbers[3] == 0) {
        return std::nullopt;
    }

    *read.bytesRead = 0;
    if (read.offsetHigh != 0 || read.bufferSize >= kBufferSizeLimit || read.bytesToRead == 0 ||
        read.bytesToRead > read.bufferSize) {
        return std::nullopt;
    }
    return BackupReadMessage{
        .info = info, .offsetLow = read.offsetLow, .length = std::max(read.bytesToRead, kMinReadSize)};
}

void LogInvalidParameters(const BackupRead& read)
{
    Log(kLogError, kName, L"Invalid parameters. Check parameters:");
    Log(kLogError, kName, L"pBackupInfo= %p", read.info);
    Log(kLogError, kName, L"BackupInfoSize= %u", read.infoSize);
    Log(kLogError, kName, L"pOutputBuffer= %p", read.buffer);
    Log(kLogError, kName, L"OffsetHigh= x%x", read.offsetHigh);
    Log(kLogError, kName, L"OffsetLow= x%x", read.offsetLow);
    Log(kLogError, kName, L"BytesToRead= %u", read.bytesToRead);
    Log(kLogError, kName, L"OutputBufferSize= %u", read.bufferSize);
    Log(kLogError, kName, L"pBytesRead= %p", read.bytesRead);
}

Status StatusOfFailedSend(HRESULT result)
{
    if (result == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) {
        return QNCE_ERROR_NOT_FOUND;
    }
    if (result == E_INVALIDARG) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    if (result == HRESULT_FROM_WIN32(ERROR_NO_SYSTEM_RESOURCES)) {
        return QNCE_ERROR_NO_MEMORY;
    }
    Log(kLogError, kName, L"<<< Backup read failed, HRESULT= x%x", result);
    return QNCE_ERROR_FAILED;
}

Status ReadBackup(const BackupRead& read)
{
    const std::optional<BackupReadMessage> message = BuildMessage(read);
    if (!message) {
        LogInvalidParameters(read);
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    uint8_t page[kMinReadSize] = {};
    const bool usePage = read.bytesToRead < kMinReadSize;
    DWORD returned = 0;
    if (const uint32_t result = CommPortSendMessageToKernel(&*message, sizeof(*message), usePage ? page : read.buffer,
                                                            usePage ? kMinReadSize : read.bufferSize, &returned)) {
        return StatusOfFailedSend(static_cast<HRESULT>(result));
    }

    const uint32_t count = std::min<uint32_t>(returned, read.bytesToRead);
    if ((usePage && GuardedCopy(read.buffer, page, count)) || GuardedCopy(read.bytesRead, &count, sizeof(count))) {
        Log(kLogError, kName, L"<<< Backup read failed, exception occurs during data copy.");
        return QNCE_ERROR_FAILED;
    }
    return QNCE_SUCCESS;
}

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_BackupReadFile(const BackupInfo* pBackupInfo, uint32_t BackupInfoSize, void* pOutputBuffer,
                                    uint32_t OffsetHigh, uint32_t OffsetLow, uint32_t BytesToRead,
                                    uint32_t OutputBufferSize, uint32_t* pBytesRead)
{
    if (!IsOrvaneInitialized() || !IsModeSelected(Mode::Kernel)) {
        return QNCE_SUCCESS;
    }
    return ReadBackup(
        {pBackupInfo, BackupInfoSize, pOutputBuffer, OffsetHigh, OffsetLow, BytesToRead, OutputBufferSize, pBytesRead});
}
