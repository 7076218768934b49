// The local procedure call port on which the driver makes its control request at start-up.
#pragma once

#include <cstdint>

namespace orvane {

// Returns a native status once the port exists. Unless it is to keep serving, the server ends with its answer to the
// control request. A server that fails after its thread was created still counts as started. The two run under the
// transport lock.
uint32_t InitUmLPC(bool keepServing);
void DeInitUmLPC();

} // namespace orvane
