// The way into a flatbuffer that someone else has made.
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <span>

namespace orvane {

// Null unless everything that the table refers to lies within the buffer.
template <typename Table>
const Table* VerifiedRoot(std::span<const uint8_t> buffer)
{
    const bool valid = buffer.size() < FLATBUFFERS_MAX_BUFFER_SIZE &&
                       flatbuffers::Verifier(buffer.data(), buffer.size()).VerifyBuffer<Table>();
    return valid ? flatbuffers::GetRoot<Table>(buffer.data()) : nullptr;
}

} // namespace orvane
