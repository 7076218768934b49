// The long form of a path that an event names, as far as that path exists.
#pragma once

#include <windows.h>

#include <span>
#include <string_view>

namespace orvane {

// For a path that cannot be expanded whole, as what a create makes does not exist yet: neither a short name in its
// folder, nor a name of its own that only looks short. The folder is expanded, in the buffer, or else the path is
// taken as it is written.
std::wstring_view ExpandAllButTheName(std::wstring_view path, std::span<wchar_t, MAX_PATH> out);

} // namespace orvane
