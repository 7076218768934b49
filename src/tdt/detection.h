// Turns a detection of the TDT module into an event report for the client.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

// TDT's event and filter bit in the dynamic configuration.
constexpr uint32_t kTdtEventId = 34;
constexpr uint64_t kTdtFilterBit = 0x1;

// Takes the module's JSON text, and calls the client's event callback on this thread.
void WrapAndSendTDTEventReport(std::string_view text);

} // namespace orvane
