// Records as a peer sees them: bytes at offsets. The stand-ins and the tests use these in place of the library's own
// structures, so that a wrong layout cannot agree with itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

template <typename T>
T Peek(const void* record, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(value));
    return value;
}

template <typename T>
T Peek(const Bytes& record, size_t offset)
{
    // at() throws for a field that the record does not hold.
    return Peek<T>(&record.at(offset + sizeof(T) - 1) - (sizeof(T) - 1), 0);
}

template <typename T>
void Poke(void* record, size_t offset, const T& value)
{
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}

// Grows the record as needed.
template <typename T>
void Poke(Bytes& record, size_t offset, const T& value)
{
    if (record.size() < offset + sizeof(value)) {
        record.resize(offset + sizeof(value));
    }
    Poke(record.data(), offset, value);
}

inline Bytes CopyOf(const void* data, size_t size)
{
    const auto* first = static_cast<const uint8_t*>(data);
    return data ? Bytes(first, first + size) : Bytes();
}

} // namespace sim
