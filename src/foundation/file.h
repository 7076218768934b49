// Small questions about files and their paths.
#pragma once

#include "foundation/status.h"

#include <span>

namespace orvane {

// True for a folder too.
bool _FileExists(const wchar_t* path);

// The file version as four numbers with dots between them.
constexpr size_t kFileVersionChars = 24;
bool GetFileVersion(const wchar_t* path, std::span<wchar_t, kFileVersionChars> text);
// The same from a block that GetFileVersionInfo has filled.
bool FormatFileVersion(const void* versionInfo, std::span<wchar_t, kFileVersionChars> text);

// Expands 8.3 names. QNCE_INFO_NOTHING_CHANGED means that the path has none, and leaves the output untouched. It holds
// no lock and owns no memory, so a path that may fault can be converted inside Guarded.
Status ConvertToLongPath(const wchar_t* path, std::span<wchar_t> out);

} // namespace orvane
