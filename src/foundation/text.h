// Formatting, comparing and converting text.
#pragma once

#include <cstdarg>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Formats with the Windows meaning of the specifiers (%s and %ws wide, %hs and %S narrow, %I64x) and always terminates.
// Returns the length, or -1 when the text was cut. Never use swprintf: in C++ it reads %s as a narrow string.
int FormatWide(std::span<wchar_t> buffer, const wchar_t* format, ...);
int FormatWideV(std::span<wchar_t> buffer, const wchar_t* format, va_list arguments);

// Letter case folds as the file system folds it, non-ASCII letters included.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);

// Invalid sequences are replaced as the system replaces them.
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

} // namespace orvane
