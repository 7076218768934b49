// Opens processes and threads, and hands plain values to the driver.

#include "driveraccess/utility/request.h"

#include <orvane/utility.h>

namespace orvane::utility {
namespace {

HANDLE OpenById(ObjectCode code, DWORD access, BOOL inherit, DWORD id)
{
    if (!IsConnected()) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    QNSAL_OBJECT_REQUEST request = {
        .Code = code,
        .DesiredAccess = access,
        .InheritHandle = static_cast<uint8_t>(inherit),
        .Id = id,
        .HandleOut = &handle,
    };
    if (!TryPerform(request)) {
        return nullptr;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        SetLastError(ErrorOf(request.Status));
        return nullptr;
    }
    return handle;
}

} // namespace
} // namespace orvane::utility

using namespace orvane::utility;

HANDLE QNCL_OpenProcess(DWORD access, BOOL inherit, DWORD processId)
{
    return OpenById(ObjectCode::OpenProcess, access, inherit, processId);
}

HANDLE QNCL_OpenThread(DWORD access, BOOL inherit, DWORD threadId)
{
    return OpenById(ObjectCode::OpenThread, access, inherit, threadId);
}

BOOL QNCL_SendObjectRequest(uint64_t object, uint32_t value)
{
    constexpr uint32_t kDivisor = 23;

    if (!IsConnected()) {
        return Fail(ERROR_NOT_READY);
    }
    if (object == 0) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    const auto number = static_cast<uint32_t>(object);
    QNSAL_OBJECT_REQUEST request = {
        .Code = ObjectCode::Request, .Status = value, .Remainder = number % kDivisor, .Quotient = number / kDivisor};
    return TryPerform(request);
}

BOOL QNCL_SendValue(uint64_t value)
{
    if (!IsConnected()) {
        return Fail(ERROR_NOT_READY);
    }
    if (value == 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    QNSAL_GENERAL_REQUEST request = {.Code = GeneralCode::PassValue, .Buffer = reinterpret_cast<void*>(value)};
    return Report(Perform(request));
}
