// Status codes as the library's own code uses them.
#pragma once

#include <orvane/status.h>

namespace orvane {

using Status = ORVANE_STATUS;

constexpr bool Failed(Status status)
{
    return ORVANE_FAILED(status);
}

// How a driver's answer is judged: unlike Failed, this takes in the warnings.
constexpr bool IsNegative(uint32_t status)
{
    return static_cast<int32_t>(status) < 0;
}

// The native statuses in use. <ntstatus.h> cannot be included beside <windows.h>.
constexpr uint32_t kNtSuccess = 0;
constexpr uint32_t kNtUnsuccessful = 0xC0000001;
constexpr uint32_t kNtInvalidCid = 0xC000000B;
constexpr uint32_t kNtInvalidParameter = 0xC000000D;
constexpr uint32_t kNtNoMemory = 0xC0000017;
constexpr uint32_t kNtAccessDenied = 0xC0000022;
constexpr uint32_t kNtMessageLost = 0xC0000700;

} // namespace orvane
