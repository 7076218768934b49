#include "sim/driver/driver.h"

#include "sim/report_builder.h"

namespace sim {

Driver::Driver(HMODULE module) : device(module), port(module), lpc(module)
{
    device.On(ioctl::kInitializeDrivers, [](void*, void*) {
        FilterPort::SignalReady();
        return DWORD{0};
    });
    device.On(ioctl::kLpcOffset, [this](void*, void*) {
        MakeControlRequest();
        return DWORD{0};
    });
}

Bytes Driver::ControlRequest()
{
    const Bytes report = ReportBuilder(0x80000000, EVENT_FLAG_SYNC, 144).Set64(128, kControlValue).Build();
    return LpcPort::Message(LpcPort::kRequest, kControlMessageId, 1, report);
}

std::optional<Bytes> Driver::MakeControlRequest()
{
    if (!lpc.Connect()) {
        return std::nullopt;
    }
    lpc.Send(ControlRequest());
    return lpc.TakeReply();
}

} // namespace sim
