// What the handler of a numbered command is given, and the ways in which it takes the caller's input over.
#pragma once

#include "foundation/guard.h"
#include "foundation/owners.h"

#include <cstring>
#include <optional>
#include <span>

namespace orvane {

// The arguments of ORVANE_ExecuteCommand, none of them checked.
struct CommandCall {
    const void* input;
    uint64_t inputSize;
    void* output;
    uint64_t* outputSize;
};

// The input need not be aligned.
template <typename Record>
Record CopyRecord(const void* input)
{
    Record record;
    std::memcpy(&record, input, sizeof(record));
    return record;
}

// Nothing unless the input is there and has exactly the record's size.
template <typename Record>
std::optional<Record> ExactInput(const CommandCall& call)
{
    if (!call.input || call.inputSize != sizeof(Record)) {
        return std::nullopt;
    }
    return CopyRecord<Record>(call.input);
}

// The frame of a guarded command: copies the input and returns what the body, which takes a span<const uint8_t>, makes
// of the copy. The copy is aligned for any type. A null or unreadable input, and whatever the body raises, are answered
// with QNCE_ERROR_EXCEPTION.
template <typename Body>
Status RunOnGuardedCopy(const void* input, size_t size, Body body)
{
    if (!input) {
        return QNCE_ERROR_EXCEPTION;
    }

    // Every such input is a flatbuffer. A size that none can have is not worth a copy: an empty one is refused instead.
    constexpr size_t kMaxFlatbufferSize = INT32_MAX;
    size = size < kMaxFlatbufferSize ? size : 0;
    const auto copy = AllocateArray<uint8_t>(size);
    if (!copy) {
        return QNCE_ERROR_NO_MEMORY;
    }

    Status status = QNCE_ERROR_EXCEPTION;
    const Fault fault = Guarded([&] {
        std::memcpy(copy.get(), input, size);
        status = body(std::span<const uint8_t>(copy.get(), size));
    });
    return fault ? QNCE_ERROR_EXCEPTION : status;
}

} // namespace orvane
