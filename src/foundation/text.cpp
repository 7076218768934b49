#include "foundation/text.h"

#include <windows.h>

#include <cstdio>

namespace orvane {

int FormatWideV(std::span<wchar_t> buffer, const wchar_t* format, va_list arguments)
{
    if (buffer.empty()) {
        return -1;
    }
    return _vsnwprintf_s(buffer.data(), buffer.size(), _TRUNCATE, format, arguments);
}

int FormatWide(std::span<wchar_t> buffer, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = FormatWideV(buffer, format, arguments);
    va_end(arguments);
    return length;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    const auto length = static_cast<int>(a.size());
    return a.empty() || CompareStringOrdinal(a.data(), length, b.data(), length, TRUE) == CSTR_EQUAL;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string Utf8FromWide(std::wstring_view text)
{
    if (text.empty()) {
        return {};
    }
    const auto length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring WideFromUtf8(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const auto length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring result(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
    return result;
}

} // namespace orvane
