// Reads a file into memory in one piece.
#pragma once

#include "foundation/owners.h"

#include <cstddef>
#include <cstdint>

namespace orvane {

struct ByteBuffer {
    HeapPtr<std::byte[]> data;
    uint32_t size = 0;
};

enum class ReadResult {
    Done,
    OpenFailed,
    NoSize, // also for an empty file
    NoMemory,
    ReadFailed,
};

// Only the low 32 bits of the file's size count. A failure leaves the system's reason in the last error.
[[nodiscard]] ReadResult ReadWholeFile(const wchar_t* path, DWORD sharing, ByteBuffer& content);

} // namespace orvane
