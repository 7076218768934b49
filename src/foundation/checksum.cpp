#include "foundation/checksum.h"

#include <array>

namespace orvane {
namespace {

constexpr auto kCrcTable = [] {
    constexpr uint32_t kPolynomial = 0xEDB88320;

    std::array<uint32_t, 256> table = {};
    for (uint32_t index = 0; index < table.size(); ++index) {
        uint32_t value = index;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value >> 1) ^ ((value & 1) != 0 ? kPolynomial : 0);
        }
        table[index] = value;
    }
    return table;
}();

std::span<const uint8_t> BytesOf(const void* data, size_t length)
{
    return {static_cast<const uint8_t*>(data), data ? length : 0};
}

} // namespace

uint32_t Crc32Update(const void* data, uint32_t start, size_t length)
{
    uint32_t crc = start;
    for (const uint8_t byte : BytesOf(data, length)) {
        crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

uint64_t _ComputeChecksumPoly(const void* data, size_t length, uint64_t multiplier)
{
    uint64_t sum = 0;
    for (const uint8_t byte : BytesOf(data, length)) {
        sum = sum * multiplier + byte;
    }
    return sum;
}

bool _HexEncode(bool upper, const void* bytes, size_t count, std::span<wchar_t> out)
{
    if (out.size() < 2 * count + 1) {
        return false;
    }
    const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    auto next = out.begin();
    for (const uint8_t byte : BytesOf(bytes, count)) {
        *next++ = digits[byte >> 4];
        *next++ = digits[byte & 0xF];
    }
    *next = L'\0';
    return true;
}

} // namespace orvane
