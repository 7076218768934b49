// Turns a detection of the TDT module into an event report for the client.
#pragma once

#include <string_view>

namespace orvane {

// Takes the module's JSON text, and calls the client's event callback on this thread.
void WrapAndSendTDTEventReport(std::string_view text);

} // namespace orvane
