// Sets the log file up from the registry when the library is loaded.
#pragma once

#include "foundation/status.h"

#include <string>

namespace orvane {

// Returns the status of reading the log folder; logging works either way.
Status InitializeDebugLog(HMODULE module);
void DeInitializeDebugLog();

// Reads the setting OrvaneLogFolder. The count is in characters. When the value cannot be read the answer is
// QNCE_ERROR_BUFFER_TOO_SMALL, and the count receives the size needed if there is one.
Status GetOrvaneLogFolder(wchar_t* buffer, DWORD* count);

// The same for a value of any length.
Status ReadOrvaneLogFolder(std::wstring& folder);

} // namespace orvane
