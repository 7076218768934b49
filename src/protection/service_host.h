// Recognises the system's service host, which a protected process may allow to open it.
#pragma once

#include <cstdint>

namespace orvane {

// Reads where the service host's image lies. Until that has succeeded once, no process counts as the service host.
void InitSvcHostPath();

bool IsProtectionExcludedProcess(uint32_t processId);

} // namespace orvane
