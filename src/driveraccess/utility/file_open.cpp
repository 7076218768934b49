// Opens and closes files.

#include "driveraccess/utility/filter_oplock.h"
#include "driveraccess/utility/path_conversion.h"
#include "driveraccess/utility/request.h"

#include <orvane/utility.h>

#include <optional>

namespace orvane::utility {
namespace {

constexpr uint32_t kNtOplockBreakInProgress = 0x108;
constexpr uint32_t kSettableAttributes = 0x7FA7;

// The native option that the system's headers call FILE_OPEN_FOR_RECOVERY or FILE_OPEN_REMOTE_INSTANCE.
constexpr uint32_t kOpenForRestore = 0x400;

struct OpenArguments {
    const wchar_t* path;
    DWORD access;
    DWORD shareMode;
    DWORD disposition;
    DWORD flags;
};

struct FlagOption {
    DWORD flag;
    uint32_t whenSet;
    uint32_t whenClear;
};

constexpr FlagOption kFlagOptions[] = {
    {FILE_FLAG_OVERLAPPED, 0, FILE_SYNCHRONOUS_IO_NONALERT},
    {FILE_FLAG_WRITE_THROUGH, FILE_WRITE_THROUGH, 0},
    {FILE_FLAG_NO_BUFFERING, FILE_NO_INTERMEDIATE_BUFFERING, 0},
    {FILE_FLAG_RANDOM_ACCESS, FILE_RANDOM_ACCESS, 0},
    {FILE_FLAG_SEQUENTIAL_SCAN, FILE_SEQUENTIAL_ONLY, 0},
    {FILE_FLAG_DELETE_ON_CLOSE, FILE_DELETE_ON_CLOSE, 0},
    {FILE_FLAG_BACKUP_SEMANTICS, 0, FILE_NON_DIRECTORY_FILE},
    {FILE_FLAG_OPEN_REPARSE_POINT, FILE_OPEN_REPARSE_POINT, 0},
    {FILE_FLAG_OPEN_NO_RECALL, FILE_OPEN_NO_RECALL, 0},
};

std::optional<uint32_t> NativeDisposition(DWORD disposition)
{
    switch (disposition) {
    case CREATE_NEW:
        return FILE_CREATE;
    case CREATE_ALWAYS:
        return FILE_OVERWRITE_IF;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
        return FILE_OPEN;
    case OPEN_ALWAYS:
        return FILE_OPEN_IF;
    default:
        return std::nullopt;
    }
}

uint32_t NativeOptions(FileCode code, const OpenArguments& open)
{
    uint32_t options = code == FileCode::Open ? FILE_COMPLETE_IF_OPLOCKED : 0;
    for (const FlagOption& option : kFlagOptions) {
        options |= open.flags & option.flag ? option.whenSet : option.whenClear;
    }
    if (open.flags & FILE_FLAG_BACKUP_SEMANTICS) {
        options |= open.access & (GENERIC_ALL | GENERIC_READ) ? FILE_OPEN_FOR_BACKUP_INTENT : 0;
        options |= open.access & (GENERIC_ALL | GENERIC_WRITE) ? kOpenForRestore : 0;
    }
    return options;
}

uint32_t NativeAccess(FileCode code, const OpenArguments& open)
{
    const bool waitable = code == FileCode::OpenOnDrive || !(open.flags & FILE_FLAG_OVERLAPPED);
    return open.access | FILE_READ_ATTRIBUTES | (waitable ? SYNCHRONIZE : 0);
}

// What holds for an open behind an oplock as well.
DWORD CheckOpen(const OpenArguments& open)
{
    if (!IsConnected()) {
        return ERROR_NOT_READY;
    }
    if (!open.path || *open.path == L'\0' || *open.path == L' ') {
        return ERROR_PATH_NOT_FOUND;
    }
    const bool truncatesReadOnly = open.disposition == TRUNCATE_EXISTING && !(open.access & GENERIC_WRITE);
    return truncatesReadOnly ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

size_t PathBufferSize(std::wstring_view path)
{
    constexpr size_t kUsualChars = 300;
    constexpr size_t kPrefixBytes = 100;

    const bool exact = path.starts_with(kLongPathPrefix) || path.size() > kUsualChars;
    return (exact ? path.size() : kUsualChars) * sizeof(wchar_t) + kPrefixBytes;
}

std::wstring_view CutTrailingBlanks(wchar_t* path)
{
    std::wstring_view text = path;
    while (text.size() > 1 && text.back() == L' ') {
        text.remove_suffix(1);
        path[text.size()] = L'\0';
    }
    return text;
}

// The driver may write its own form of the path to the second buffer.
HANDLE SendOpen(FileCode code, const OpenArguments& open, wchar_t* path, std::span<wchar_t> secondBuffer = {})
{
    PathRequest request({
        .Code = code,
        .Name = path,
        .Name2 = secondBuffer.data(),
        .NameLength = ByteLength(CutTrailingBlanks(path)),
        .Name2Length = static_cast<uint32_t>(secondBuffer.size_bytes()),
        .OpenFlag = 1,
        .DesiredAccess = NativeAccess(code, open),
        .ShareAccess = open.shareMode,
        .Disposition = *NativeDisposition(open.disposition),
        .CreateOptions = NativeOptions(code, open),
        .Attributes = open.flags & kSettableAttributes,
    });
    if (!Send(request)) {
        return FailHandle(ERROR_NOT_READY);
    }
    if (request.Status == kNtOplockBreakInProgress) {
        UniqueHandle(request.Handle).Reset();
        return FailHandle(ErrorOf(request.Status));
    }
    switch (const DWORD error = ErrorOfNegative(request.Status)) {
    case ERROR_SUCCESS:
        return request.Handle;
    case ERROR_ALREADY_EXISTS:
        return FailHandle(ERROR_FILE_EXISTS);
    case ERROR_INVALID_NAME:
        return FailHandle(ERROR_PATH_NOT_FOUND);
    default:
        return FailHandle(error);
    }
}

HANDLE OpenKernelPath(FileCode code, const OpenArguments& open)
{
    const size_t size = PathBufferSize(open.path);
    const auto buffer = AllocateRequestBuffer<wchar_t>(size);
    if (!buffer) {
        return FailHandle(ERROR_OUTOFMEMORY);
    }
    if (!_DosPathToNtPath(open.path, {buffer.get(), size / sizeof(wchar_t)})) {
        return FailHandle(ERROR_PATH_NOT_FOUND);
    }
    return SendOpen(code, open, buffer.get());
}

HANDLE OpenDrivePath(const OpenArguments& open)
{
    const std::wstring_view path = open.path;
    if (!StartsWithDrive(path.substr(path.starts_with(kLongPathPrefix) ? kLongPathPrefix.size() : 0))) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }

    const size_t size = PathBufferSize(path);
    const auto buffer = AllocateRequestBuffer<wchar_t>(size);
    const auto secondBuffer = AllocateRequestBuffer<wchar_t>(size);
    if (!buffer || !secondBuffer) {
        return FailHandle(ERROR_NOT_ENOUGH_MEMORY);
    }
    path.copy(buffer.get(), path.size());
    return SendOpen(FileCode::OpenOnDrive, open, buffer.get(), {secondBuffer.get(), size / sizeof(wchar_t)});
}

HANDLE OpenThroughDriver(FileCode code, const OpenArguments& open)
{
    if (const DWORD error = CheckOpen(open)) {
        return FailHandle(error);
    }
    if (!NativeDisposition(open.disposition)) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    return code == FileCode::OpenOnDrive ? OpenDrivePath(open) : OpenKernelPath(code, open);
}

} // namespace
} // namespace orvane::utility

using namespace orvane::utility;

HANDLE QNCL_CreateFile(const wchar_t* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES*, DWORD disposition,
                       DWORD flags, HANDLE)
{
    return OpenThroughDriver(FileCode::Open, {path, access, shareMode, disposition, flags});
}

HANDLE QNCL_CreateDriveFile(const wchar_t* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES*, DWORD disposition,
                            DWORD flags, HANDLE)
{
    return OpenThroughDriver(IsPlainApiMode() ? FileCode::Open : FileCode::OpenOnDrive,
                             {path, access, shareMode, disposition, flags});
}

HANDLE QNCL_CreateFileWithOplock(const wchar_t* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile)
{
    const OpenArguments open = {path, access, shareMode, disposition, flags};
    if (!IsOplockMode() || access != GENERIC_READ || !(shareMode & FILE_SHARE_READ)) {
        return OpenThroughDriver(FileCode::Open2, open);
    }
    if (const DWORD error = CheckOpen(open)) {
        return FailHandle(error);
    }
    return OpenOplockedFile(path, shareMode, security, disposition, flags, templateFile);
}

BOOL QNCL_CloseFileWithOplock(HANDLE file)
{
    return IsOplockMode() ? CloseOplockedFile(file) : CloseHandle(file);
}

BOOL QNCL_CloseHandle(HANDLE handle)
{
    return CloseHandle(handle);
}
