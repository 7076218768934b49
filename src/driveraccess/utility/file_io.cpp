// Works on open files, and deletes and overwrites files by their path.

#include "driveraccess/utility/request.h"

#include <orvane/utility.h>

#include <algorithm>

namespace orvane::utility {
namespace {

struct InformationRequest : QNSAL_FILE_REQUEST {
    Scratch scratch = {};
};
ORVANE_ASSERT_SIZE(InformationRequest, 128);

int64_t FromHalves(uint32_t high, uint32_t low)
{
    return static_cast<int64_t>(uint64_t{high} << 32 | low);
}

bool Transfer(FileCode code, HANDLE file, const void* buffer, DWORD length, DWORD* transferred)
{
    QNSAL_FILE_REQUEST request = {.Code = code, .Handle = file, .Length = length, .Buffer = buffer};
    if (!Report(Perform(request))) {
        return false;
    }
    if (transferred) {
        *transferred = std::min<DWORD>(request.Transferred, length);
    }
    return true;
}

BOOL Read(FileCode code, HANDLE file, void* buffer, DWORD length, DWORD* read, OVERLAPPED* overlapped)
{
    if (!Report(CheckHandle(file))) {
        return FALSE;
    }
    if (IsPlainApiMode()) {
        return ReadFile(file, buffer, length, read, overlapped);
    }
    if (length == 0 || length > QNCL_MAX_READ_LENGTH || !buffer || !read) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return Transfer(code, file, buffer, length, read);
}

bool ExchangeInformation(FileCode code, HANDLE file, const void* buffer, DWORD length, DWORD infoClass)
{
    if (!Report(CheckHandle(file))) {
        return false;
    }
    if (!buffer || length == 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    InformationRequest request = {
        {.Code = code, .Handle = file, .Length = length, .InformationClass = infoClass, .Buffer = buffer}};
    if (code != FileCode::QueryInformation2) {
        request.Scratch2 = &request.scratch;
    }
    return Report(Perform(request));
}

UniqueHandle OpenShared(const wchar_t* path, DWORD access, DWORD attributes)
{
    return UniqueHandle(QNCL_CreateDriveFile(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, attributes, nullptr));
}

// The first steps of the operations that take a path.
UniqueHandle OpenTarget(const wchar_t* path, DWORD access)
{
    if (!IsConnected()) {
        return UniqueHandle(FailHandle(ERROR_NOT_READY));
    }
    if (!path || *path == L'\0') {
        return UniqueHandle(FailHandle(ERROR_INVALID_PARAMETER));
    }
    UniqueHandle file = OpenShared(path, access, FILE_ATTRIBUTE_NORMAL);
    if (!file) {
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return file;
}

bool WriteZeroHead(HANDLE file)
{
    static constexpr uint8_t kZeros[4096] = {};

    int64_t size = 0;
    DWORD written = 0;
    return QNCL_GetFileSizeEx(file, &size) &&
           WriteFile(file, kZeros, static_cast<DWORD>(std::clamp<int64_t>(size, 0, sizeof(kZeros))), &written, nullptr);
}

} // namespace
} // namespace orvane::utility

using namespace orvane;
using namespace orvane::utility;

BOOL QNCL_ReadFile(HANDLE file, void* buffer, DWORD length, DWORD* read, OVERLAPPED* overlapped)
{
    return Read(FileCode::Read, file, buffer, length, read, overlapped);
}

BOOL QNCL_ReadFile2(HANDLE file, void* buffer, DWORD length, DWORD* read, OVERLAPPED* overlapped)
{
    return Read(FileCode::Read2, file, buffer, length, read, overlapped);
}

BOOL QNCL_WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written, OVERLAPPED* overlapped)
{
    if (!Report(CheckHandle(file))) {
        return FALSE;
    }
    return IsPlainApiMode() ? WriteFile(file, buffer, length, written, overlapped)
                            : Transfer(FileCode::Write, file, buffer, length, written);
}

BOOL QNCL_SetFilePointerEx(HANDLE file, int64_t distance, int64_t* newPosition, DWORD method)
{
    if (!Report(CheckHandle(file))) {
        return FALSE;
    }
    if (IsPlainApiMode()) {
        return SetFilePointerEx(file, {.QuadPart = distance}, reinterpret_cast<LARGE_INTEGER*>(newPosition), method);
    }
    if (method > FILE_END) {
        return Fail(ERROR_INVALID_PARAMETER);
    }

    QNSAL_FILE_REQUEST request = {
        .Code = FileCode::SetPosition,
        .Handle = file,
        .OffsetHigh = static_cast<uint32_t>(distance >> 32),
        .OffsetLow = static_cast<uint32_t>(distance),
        .MoveMethod = method,
    };
    if (!Report(Perform(request))) {
        return FALSE;
    }
    if (newPosition) {
        *newPosition = FromHalves(request.PositionHigh, request.PositionLow);
    }
    return TRUE;
}

BOOL QNCL_GetFileSizeEx(HANDLE file, int64_t* size)
{
    if (!Report(CheckHandle(file))) {
        return FALSE;
    }
    if (!size) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (IsPlainApiMode()) {
        return GetFileSizeEx(file, reinterpret_cast<LARGE_INTEGER*>(size));
    }

    QNSAL_FILE_REQUEST request = {.Code = FileCode::GetSize, .Handle = file};
    if (!Report(Perform(request))) {
        return FALSE;
    }
    *size = FromHalves(request.OffsetHigh, request.OffsetLow);
    return TRUE;
}

BOOL QNCL_QueryInformationFile(HANDLE file, void* buffer, DWORD length, DWORD infoClass)
{
    return ExchangeInformation(FileCode::QueryInformation, file, buffer, length, infoClass);
}

BOOL QNCL_QueryInformationFile2(HANDLE file, void* buffer, DWORD length, DWORD infoClass)
{
    const FileCode code = IsPlainApiMode() ? FileCode::QueryInformation : FileCode::QueryInformation2;
    return ExchangeInformation(code, file, buffer, length, infoClass);
}

BOOL QNCL_SetInformationFile(HANDLE file, const void* buffer, DWORD length, DWORD infoClass)
{
    return ExchangeInformation(FileCode::SetInformation, file, buffer, length, infoClass);
}

BOOL QNCL_DeleteFile(const wchar_t* path)
{
    UniqueHandle file = OpenTarget(path, 0);
    if (!file) {
        return FALSE;
    }
    if (IsPlainApiMode()) {
        file.Reset();
        return DeleteFileW(path);
    }
    QNSAL_FILE_REQUEST request = {.Code = FileCode::Delete, .Handle = file.Get()};
    return Report(Perform(request));
}

BOOL QNCL_ZeroFileHead(const wchar_t* path)
{
    constexpr DWORD kReopenAttributes = 0x88;

    UniqueHandle file = OpenTarget(path, GENERIC_WRITE);
    if (!file) {
        return FALSE;
    }
    const bool written = WriteZeroHead(file.Get());
    file.Reset();

    // The driver sees one more open for writing, whose outcome must not hide why the overwriting failed.
    const LastErrorKeeper keeper;
    OpenShared(path, GENERIC_WRITE, kReopenAttributes);
    return written;
}
