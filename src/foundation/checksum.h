// The checksums behind the object names and the configuration files, and their text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane {

// The reflected CRC-32 from a given start value, without the customary inversions.
uint32_t Crc32Update(const void* data, uint32_t start, size_t length);

// h = h * multiplier + byte, wrapping around.
uint64_t _ComputeChecksumPoly(const void* data, size_t length, uint64_t multiplier);

// Two digits a byte, then a NUL. False when they do not fit.
bool _HexEncode(bool upper, const void* bytes, size_t count, std::span<wchar_t> out);

} // namespace orvane
