// The names under which a hook module finds the library's objects, derived from the shared seeds in a way of its own.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

std::wstring PipeName(int instance);
std::wstring StartEventName(int instance);
std::wstring StopEventName(int instance);
std::wstring ConfigSectionName();
std::wstring Config2SectionName();
std::wstring Config2BufferName(uint32_t dataLength, uint32_t entry, uint32_t buffer);

} // namespace sim
