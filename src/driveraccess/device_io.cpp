#include "driveraccess/device_io.h"

#include "foundation/owners.h"

namespace orvane {

bool ASYN_DeviceIoControl(HANDLE device, DWORD code, const void* input, DWORD inputLength, void* output,
                          DWORD outputLength, DWORD* bytesReturned)
{
    // Without an event the request still goes out, and the wait falls back on the device's handle.
    const UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    OVERLAPPED overlapped = {.hEvent = event.Get()};

    bool done = DeviceIoControl(device, code, const_cast<void*>(input), inputLength, output, outputLength,
                                bytesReturned, &overlapped);
    if (!done && GetLastError() == ERROR_IO_PENDING) {
        done = GetOverlappedResult(device, &overlapped, bytesReturned, TRUE);
    }
    if (done) {
        SetLastError(ERROR_SUCCESS);
    }
    return done;
}

} // namespace orvane
