// The utility device's file and registry requests, carried out with the native functions. Each returns the status.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t kStatusNotImplemented = 0xC0000002;

uint32_t ServeFileRequest(void* record);
uint32_t ServeRegistryRequest(void* record);

} // namespace sim
