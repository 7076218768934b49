#include "driveraccess/control_device.h"

#include "driveraccess/device_io.h"
#include "foundation/load_order.h"
#include "foundation/shared_slot.h"

namespace orvane {
namespace {

[[gnu::init_priority(load_order::kConnections)]] SharedSlot<UniqueHandle> g_device;
[[gnu::init_priority(load_order::kConnections)]] SharedSlot<CContext> g_onAccessContext;

} // namespace

UniqueHandle OpenControlDevice()
{
    return UniqueHandle(CreateFileW(kControlDeviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr));
}

void KeepControlDevice(UniqueHandle device)
{
    g_device.Set(std::make_shared<UniqueHandle>(std::move(device)));
}

void CloseControlDevice()
{
    g_device.Set(nullptr);
}

bool IsControlDeviceOpen()
{
    return g_device.Get() != nullptr;
}

bool SendControlRequest(DWORD code, const void* input, DWORD inputLength, void* output, DWORD outputLength)
{
    const std::shared_ptr<UniqueHandle> device = g_device.Get();
    DWORD returned = 0;
    return ASYN_DeviceIoControl(device ? device->Get() : INVALID_HANDLE_VALUE, code, input, inputLength, output,
                                outputLength, &returned);
}

std::shared_ptr<CContext> GetOnAccessContext()
{
    return g_onAccessContext.Get();
}

void SetOnAccessContext(std::shared_ptr<CContext> context)
{
    g_onAccessContext.Set(std::move(context));
}

} // namespace orvane
