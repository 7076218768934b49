// The names of the objects shared with the driver and the hook modules. They differ from machine to machine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvane {

enum class ObjectKind {
    Pipe,
    ConfigSection,
    StartEvent,
    StopEvent,
    ConfigSection2,
};

// Room for any name that the four functions below make.
constexpr size_t kObjectNameChars = 30;

// Each fails only when the output is too small, or the index names nothing.
bool CalculatePipeNameEx(std::span<wchar_t> out, int index);
bool CalculateUMHCFGSharedMemNameEx(std::span<wchar_t> out, int index);
bool CalculateUMHCFGSharedMemNameEx2(std::span<wchar_t> out, ObjectKind kind, int index, uint32_t extra1,
                                     uint32_t extra2, uint32_t extra3);
bool CalculateUMHEventNamesEx(std::span<wchar_t> startOut, std::span<wchar_t> stopOut, int index);

// The machine identifier behind the port names: a backslash and eight hexadecimal digits. When the Windows volume has
// no serial number it is a fixed name, which needs 26 characters.
bool _BuildMachineNameSuffix(std::span<wchar_t> out);

// The steps of the derivation.
std::optional<uint32_t> InstallDate();
bool _CalculateObjectBaseName(uint32_t seed, std::string_view kindString, std::string_view indexString,
                              std::span<wchar_t> out);
bool _GenerateObjectNameEx(uint32_t seed, std::string_view kindString, std::string_view indexString,
                           std::span<wchar_t> out, uint32_t extra1, uint32_t extra2, uint32_t extra3);

} // namespace orvane
