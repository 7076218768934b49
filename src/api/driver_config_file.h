// The two commands on the encrypted driver configuration file. Their pointers are the client's, and unchecked.
#pragma once

#include "foundation/status.h"

namespace orvane {

// Writes a DriverConfigVersion.
Status QueryDriverConfigVersion(const void* path, uint64_t pathBytes, void* version, const uint64_t* outputSize);

// Hands the file to the driver as it is: the driver decrypts and checks it.
Status SetFileContentToRuduraConfig(const void* path, uint64_t pathBytes);

} // namespace orvane
