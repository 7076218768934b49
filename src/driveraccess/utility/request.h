// What every operation of the utility library shares: its first checks, sending a record, and reporting the outcome.
#pragma once

#include "driveraccess/device_io.h"
#include "driveraccess/utility/connection.h"
#include "driveraccess/utility/protocol.h"
#include "foundation/ntdll.h"
#include "foundation/owners.h"

#include <string_view>

namespace orvane::utility {

// These set the last error and return the operation's result.
inline bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

inline HANDLE FailHandle(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

inline bool Report(DWORD error)
{
    return error == ERROR_SUCCESS || Fail(error);
}

inline bool IsHandle(HANDLE handle)
{
    return handle && handle != INVALID_HANDLE_VALUE;
}

// Why an operation on the handle cannot begin, or ERROR_SUCCESS.
inline DWORD CheckHandle(HANDLE handle)
{
    if (!IsConnected()) {
        return ERROR_NOT_READY;
    }
    return IsHandle(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

inline uint32_t ByteLength(std::wstring_view text)
{
    return static_cast<uint32_t>(text.size() * sizeof(wchar_t));
}

// Zeroed, and null also for a size that a request cannot state.
template <typename T>
HeapPtr<T[]> AllocateRequestBuffer(size_t bytes)
{
    return bytes <= UINT32_MAX ? AllocateArray<T>(bytes / sizeof(T)) : nullptr;
}

inline DWORD ErrorOf(uint32_t status)
{
    return status == kNtSuccess ? ERROR_SUCCESS : Ntdll_RtlNtStatusToDosError(status);
}

// For the requests that only a negative status fails. A status that stands for no Win32 error is a success as well.
inline DWORD ErrorOfNegative(uint32_t status)
{
    return IsNegative(status) ? ErrorOf(status) : ERROR_SUCCESS;
}

inline bool SendRecord(DWORD controlCode, void* record, DWORD length)
{
    DWORD returned = 0;
    return ASYN_DeviceIoControl(GetDevice(), controlCode, record, length, record, length, &returned);
}

// False, with the last error set, when the request did not reach the driver. The answer is in the record's Status.
// Whatever a derived type keeps behind the record does not count towards its length.
inline bool Send(QNSAL_GENERAL_REQUEST& request)
{
    return SendRecord(IOCTL_QNSAL_GENERAL, &request, sizeof(request));
}

inline bool Send(QNSAL_FILE_REQUEST& request)
{
    return SendRecord(IOCTL_QNSAL_FILE, &request, sizeof(request));
}

inline bool Send(QNSAL_REGISTRY_REQUEST& request)
{
    return SendRecord(IOCTL_QNSAL_REGISTRY, &request, sizeof(request));
}

inline bool Send(QNSAL_OBJECT_REQUEST& request)
{
    return SendRecord(IOCTL_QNSAL_OBJECT, &request, sizeof(request));
}

// Sends the request and returns the error of the call, or that of the driver's status.
template <typename Request>
DWORD Perform(Request& request)
{
    return Send(request) ? ErrorOf(request.Status) : GetLastError();
}

// For a request that only a negative status fails. False leaves the reason in the last error.
template <typename Request>
bool TryPerform(Request& request)
{
    return Send(request) && Report(ErrorOfNegative(request.Status));
}

} // namespace orvane::utility
