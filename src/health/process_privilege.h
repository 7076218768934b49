// Asks whether another process holds a privilege.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

// True when the process's primary token has the privilege of exactly that name, and has it enabled.
bool QueryProcessPrivilege(uint32_t processId, std::wstring_view name);

} // namespace orvane
