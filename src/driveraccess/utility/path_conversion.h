// Converts between the paths of clients and those of the kernel. A result is never cut: what does not fit fails, and
// no failure sets the last error.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace orvane::utility {

inline constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";

// Only ASCII letters fold.
bool StartsWithAsciiNoCase(std::wstring_view text, std::wstring_view prefix);
bool StartsWithDrive(std::wstring_view path);

// A failure leaves the output empty.
bool _DosPathToNtPath(std::wstring_view path, std::span<wchar_t> out);

// outChars is the capacity, and on success the length of the result: with the terminator for the wide form, without it
// for the narrow one. The output may be the path itself.
bool _NtPathToDosPathW(const wchar_t* path, wchar_t* out, uint32_t* outChars);
bool _NtPathToDosPathA(const char* path, char* out, uint32_t* outChars);

// The output has room for this many characters more than the subkey.
constexpr size_t kRegistryPrefixChars = 300;

// True when the root is a predefined key and the output a full kernel path; otherwise the output is the subkey alone.
bool _MakeKernelRegistryPath(std::span<wchar_t> out, HKEY root, std::wstring_view subkey);

} // namespace orvane::utility
