#include "api/driver_config_file.h"

#include "foundation/encrypted_file.h"
#include "foundation/guard.h"
#include "foundation/log.h"
#include "foundation/registry_key.h"

#include <orvane/commands.h>

#include <algorithm>
#include <cwchar>

namespace orvane {
namespace {

constexpr auto kQueryName = L"QueryDriverConfigVersion( )";
constexpr auto kSetName = L"SetFileContentToRuduraConfig( )";

bool IsValidPath(const void* path, uint64_t pathBytes)
{
    return path && pathBytes != 0 && pathBytes < MAX_PATH * sizeof(wchar_t);
}

Status RefuseUnreadablePath(const wchar_t* logName)
{
    // Showing the path would only fault again.
    Log(kLogError, logName, L"memcpy path exception %s\n", L"");
    return QNCE_ERROR_INVALID_PARAMETER;
}

// The copy ends in a NUL, also when the size is odd.
Status CopyPath(const wchar_t* logName, const void* path, size_t size, HeapPtr<wchar_t[]>& copy)
{
    copy = AllocateArray<wchar_t>((size + 1) / sizeof(wchar_t) + 1);
    if (!copy) {
        return QNCE_ERROR_NO_MEMORY;
    }
    return GuardedCopy(copy.get(), path, size) ? RefuseUnreadablePath(logName) : QNCE_SUCCESS;
}

// The query's path ends at its NUL, even when that comes later than the caller said.
Status CopyTerminatedPath(const void* path, size_t pathBytes, HeapPtr<wchar_t[]>& copy)
{
    size_t size = 0;
    if (Guarded([&] { size = std::wcslen(static_cast<const wchar_t*>(path)) * sizeof(wchar_t); })) {
        return RefuseUnreadablePath(kQueryName);
    }
    const Status status = CopyPath(kQueryName, path, std::max(size, pathBytes) + sizeof(wchar_t), copy);
    if (status == QNCE_ERROR_NO_MEMORY) {
        Log(kLogError, kQueryName, L"No memory\n");
    }
    return status;
}

bool WriteDataToRuduraRegConfig(const ByteBuffer& content)
{
    constexpr auto kName = L"WriteDataToRuduraRegConfig( )";

    RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kDriverParametersKey, KEY_ALL_ACCESS);
    const bool missing = key.OpenError() == ERROR_FILE_NOT_FOUND;
    if (missing) {
        key = RegistryKey::Create(HKEY_LOCAL_MACHINE, kDriverParametersKey, KEY_ALL_ACCESS);
    }
    if (!key) {
        Log(kLogError, kName, missing ? L"RegCreateKey %s : 0x%x\n" : L"RegOpenKeyEx %s : 0x%x\n", kDriverParametersKey,
            key.OpenError());
        return false;
    }

    const LSTATUS error = key.Set(L"Config", REG_BINARY, content.data.get(), content.size);
    if (error != ERROR_SUCCESS) {
        Log(kLogError, kName, L"RegSetKeyValue 0x%x \n", error);
    }
    return error == ERROR_SUCCESS;
}

} // namespace

Status QueryDriverConfigVersion(const void* path, uint64_t pathBytes, void* version, const uint64_t* outputSize)
{
    if (!IsValidPath(path, pathBytes) || !version || !outputSize) {
        Log(kLogError, kQueryName, L"input parameter invalid\n");
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    if (*outputSize < sizeof(DriverConfigVersion)) {
        Log(kLogError, kQueryName, L"input BUFFER_TOO_SMALL\n");
        return QNCE_ERROR_BUFFER_TOO_SMALL;
    }

    HeapPtr<wchar_t[]> ownPath;
    if (const Status status = CopyTerminatedPath(path, pathBytes, ownPath); Failed(status)) {
        return status;
    }
    DecryptedFile file;
    if (const Status status = ReadEncryptedFile(kQueryName, ownPath.get(), file); Failed(status)) {
        return status;
    }
    if (!VerifyChecksum(kQueryName, file, sizeof(DriverConfigVersion))) {
        return QNCE_ERROR_CHECKSUM;
    }

    if (GuardedCopy(version, file.plaintext.data.get(), sizeof(DriverConfigVersion))) {
        Log(kLogError, kQueryName, L"Input buffer is invalid \n");
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    return QNCE_SUCCESS;
}

Status SetFileContentToRuduraConfig(const void* path, uint64_t pathBytes)
{
    if (!IsValidPath(path, pathBytes)) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    HeapPtr<wchar_t[]> ownPath;
    if (const Status status = CopyPath(kSetName, path, pathBytes, ownPath); Failed(status)) {
        return status;
    }

    ByteBuffer content;
    const ReadResult result = ReadWholeFile(ownPath.get(), FILE_SHARE_READ | FILE_SHARE_WRITE, content);
    if (result == ReadResult::NoSize) {
        Log(kLogError, kSetName, L"GetFileSizeEx fail %d \n", GetLastError());
    } else if (result == ReadResult::ReadFailed) {
        Log(kLogError, kSetName, L"ReadFile fail %d\n", GetLastError());
    }
    return result == ReadResult::Done && WriteDataToRuduraRegConfig(content) ? QNCE_SUCCESS : QNCE_ERROR_FAILED;
}

} // namespace orvane
