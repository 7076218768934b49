#include "driveraccess/device_io.h"

#include "foundation/owners.h"

namespace orvane {

bool ASYN_DeviceIoControl(HANDLE device, DWORD code, const void* input, DWORD inputLength, void* output,
                          DWORD outputLength, DWORD* bytesReturned)
{
    // Without an event of its own the wait would fall back on the device's handle, which any other request's completion
    // signals: the call would return while the driver may still write into this frame. Such a request is not sent.
    const UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!event) {
        return false;
    }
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
