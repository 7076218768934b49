// The connection to the driver's control device, and the on-access context that lives as long as the registration.
#pragma once

#include "driveraccess/control_protocol.h"
#include "foundation/owners.h"

#include <memory>

namespace orvane {

class CContext;

UniqueHandle OpenControlDevice();

// Makes the handle the one that requests go to. A request that is under way keeps it open until it is done.
void KeepControlDevice(UniqueHandle device);
void CloseControlDevice();
bool IsControlDeviceOpen();

// False leaves the reason in the last error. While no handle is kept, the system refuses the request.
bool SendControlRequest(DWORD code, const void* input = nullptr, DWORD inputLength = 0, void* output = nullptr,
                        DWORD outputLength = 0);

// For a record that serves as both input and output.
template <typename Record>
bool ExchangeControlRecord(DWORD code, Record& record)
{
    return SendControlRequest(code, &record, sizeof(record), &record, sizeof(record));
}

// Null while the library has no context in the driver.
std::shared_ptr<CContext> GetOnAccessContext();
void SetOnAccessContext(std::shared_ptr<CContext> context);

} // namespace orvane
