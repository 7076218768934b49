// Finds process ids: by image name, of a parent, and of the local security authority.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvane {

// Stores as many matching ids as fit and returns their number; nothing when the processes cannot be listed.
std::optional<uint32_t> FindProcessIdsByName(std::wstring_view imageName, std::span<uint64_t> processIds);

// The parent is 0 when it cannot be read.
bool QNCLGetParentProcessId(uint32_t processId, uint32_t& parentId);

// An id that is not 0 on entry is replaced only by one that the registry vouches for.
bool GetLsassProcessId(uint32_t& processId);

} // namespace orvane
