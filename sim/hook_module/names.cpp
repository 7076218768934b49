#include "sim/hook_module/names.h"

#include "foundation/name_seeds.h"

#include <windows.h>

#include <stdexcept>

namespace sim {
namespace {

constexpr int kSectionIndex = 4;

uint32_t Seed()
{
    DWORD installDate = 0;
    DWORD size = sizeof(installDate);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"InstallDate",
                     RRF_RT_DWORD, nullptr, &installDate, &size) != ERROR_SUCCESS) {
        throw std::runtime_error("Windows has no installation date");
    }
    return installDate;
}

template <typename Char>
uint32_t Crc(const std::basic_string<Char>& text, uint32_t crc)
{
    for (const char byte : std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(Char))) {
        crc ^= static_cast<uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320 : 0);
        }
    }
    return crc;
}

// Lowest byte first.
std::wstring Hex(uint32_t value, uint32_t bytes = 4)
{
    std::wstring text;
    for (; bytes > 0; --bytes, value >>= 8) {
        text += {L"0123456789ABCDEF"[(value >> 4) & 15], L"0123456789ABCDEF"[value & 15]};
    }
    return text;
}

std::wstring BaseName(int kind, int index)
{
    const uint32_t seed = Seed();
    std::string input(orvane::name_seeds::kKindStrings[kind]);
    input.append(reinterpret_cast<const char*>(&seed), sizeof(seed));
    const uint32_t tail = Crc(input, seed);
    input.append(orvane::name_seeds::kIndexStrings[index]);
    return Hex(Crc(input, seed)) + Hex(tail, tail & 3);
}

} // namespace

std::wstring PipeName(int instance)
{
    return L"\\\\.\\pipe\\" + BaseName(0, instance);
}

std::wstring StartEventName(int instance)
{
    return L"Global\\" + BaseName(2, instance);
}

std::wstring StopEventName(int instance)
{
    return L"Global\\" + BaseName(3, instance);
}

std::wstring ConfigSectionName()
{
    return L"Global\\" + BaseName(1, kSectionIndex);
}

std::wstring Config2SectionName()
{
    return L"Global\\" + BaseName(4, kSectionIndex);
}

std::wstring Config2BufferName(uint32_t dataLength, uint32_t entry, uint32_t buffer)
{
    std::wstring numbered = BaseName(4, kSectionIndex);
    for (const uint32_t number : {dataLength, entry, buffer}) {
        numbered += L'_' + std::to_wstring(number);
    }
    return L"Global\\" + Hex(Crc(numbered, Seed()));
}

} // namespace sim
