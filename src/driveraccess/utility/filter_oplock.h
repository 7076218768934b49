// Files that are open behind a filter oplock.
#pragma once

#include <windows.h>

namespace orvane::utility {

// CreateFileW for GENERIC_READ, once the oplock is in place.
HANDLE OpenOplockedFile(const wchar_t* path, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD disposition,
                        DWORD flags, HANDLE templateFile);

// CloseHandle, which also releases the file's oplock if it has one.
bool CloseOplockedFile(HANDLE file);

void CloseAllOplockedFiles();

} // namespace orvane::utility
