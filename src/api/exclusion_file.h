// The local exclusion file. The library checks it and passes it on; only the hook modules know what it means.
#pragma once

#include "foundation/owners.h"

#include <cstddef>
#include <cstdint>

namespace orvane {

constexpr size_t kMaxExclusionSize = 4096;

// The decrypted content, of at most kMaxExclusionSize bytes. A failure gives null and leaves the length as it is.
HeapPtr<std::byte[]> ReadVeldExcludeFile(uint32_t& length) noexcept;

} // namespace orvane
